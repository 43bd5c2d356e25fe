/*
 * Drives one NorvQueue download to its end. planQueue loads the package's parts and checks into
 * the queue, and listen() routes the queue's events to ProgressLines and to a QueueEnd. runFetch
 * starts the queue, then polls the end state every 100 ms on the calling thread. The listeners run
 * on engine threads, so QueueEnd guards its flags with a mutex and wakes waiters through a
 * condition variable. After a failure or an interrupt, the queue is stopped and its cancel event
 * awaited before the result is returned.
 */
#include "fetch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "norvcore/norv_api.h"
#include "norvcore/norv_queue.h"
#include "wide_text.h"

namespace norvfetch {

namespace {

using namespace std::chrono_literals;

// How the run ended, as the queue's listeners (on engine threads) saw it.
class QueueEnd {
  public:
    void extracted() {
        settle([this] { isExtracted = true; });
    }
    void failed(const wchar_t* error) {
        settle([&] {
            // Only the first failure's text is kept; later failures just leave the flag set. A
            // null error gives an empty text.
            if (!isFailed) failure = utf8Of(error ? error : L"");
            isFailed = true;
        });
    }
    void canceled() {
        settle([this] { isCanceled = true; });
    }

    // Waits up to `timeout` for an end; true when the run has extracted or failed.
    bool waitForEnd(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, [this] { return isExtracted || isFailed; });
    }
    bool waitForCancel(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, [this] { return isCanceled; });
    }
    bool hasExtracted() {
        std::lock_guard guard(lock);
        return isExtracted;
    }
    std::string failureText() {
        std::lock_guard guard(lock);
        return failure;
    }

  private:
    // The flag changes under the lock, and waiters are notified after it is released. notify_all
    // is used because a waiter may be waiting for the end or for the cancel.
    template <typename Change>
    void settle(Change change) {
        {
            std::lock_guard guard(lock);
            change();
        }
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool isExtracted = false;
    bool isFailed = false;
    bool isCanceled = false;
    std::string failure;
};

void listen(NorvQueue& queue, QueueEnd& end, ProgressLines& lines) {
    // Wraps each handler into the queue's listener form and drops its first argument. Handlers
    // hold `lines`, `queue` and `end` by reference, so all three must outlive the queue's
    // listeners.
    const auto on = [&queue](NorvEventType type, auto handler) {
        queue.AddEventListener(type, [handler](void*, NorvEventParams params) { handler(params); });
    };
    on(QUEUE_TEST_BEGIN, [&lines](const NorvEventParams&) { lines.stage("test"); });
    on(QUEUE_TESTING, [&lines](const NorvEventParams& params) {
        lines.partStep("test", params.current, params.total);
    });
    on(QUEUE_DOWNLOAD_BEGIN, [&lines](const NorvEventParams&) { lines.stage("download"); });
    on(QUEUE_PROGRESS, [&queue, &lines](const NorvEventParams& params) {
        // Event ids count from 1 and queue items from 0, so id 1 reports item(0). An unknown item
        // or a negative percent is skipped.
        const NorvMission* mission = queue.item(params.id - 1);
        if (!mission || params.percent < 0) return;
        lines.partProgress(params.id, queue.count(), params.percent, mission->getSpeed());
    });
    on(QUEUE_COMBINE_BEGIN, [&lines](const NorvEventParams&) { lines.stage("combine"); });
    on(QUEUE_COMBINING, [&lines](const NorvEventParams& params) {
        lines.partStep("combine", params.current, params.total);
    });
    on(QUEUE_UNZIP_BEGIN, [&lines](const NorvEventParams&) { lines.stage("unzip"); });
    on(QUEUE_UNZIPPING, [&lines](const NorvEventParams& params) {
        // Only unzip progress that carries a non-empty file name is shown.
        if (params.text && *params.text) lines.unzipping(params.percent, params.text);
    });
    // The end of unzipping is the only success signal; the events before it only report progress.
    on(QUEUE_UNZIP_END, [&end](const NorvEventParams&) { end.extracted(); });
    on(QUEUE_FAIL, [&end](const NorvEventParams& params) { end.failed(params.error); });
    on(QUEUE_CANCEL, [&end](const NorvEventParams&) { end.canceled(); });
}

}  // namespace

void planQueue(NorvQueue& queue, const NorvPackageReply& plan, const std::wstring& folder,
               const NorvSpeedLimits& limits, bool isSigned) {
    queue.init(folder, plan.fname);
    queue.setSpeedLimits(limits);
    for (size_t i = 0; i < plan.parts.size(); ++i) {
        const NorvPackagePart& part = plan.parts[i];
        // The first part is flagged by i == 0, and a part whose size the plan does not know is
        // passed as -1.
        queue.add(part.url, plan.partPath(folder, i), part.md5, i == 0, part.sha256,
                  plan.partSize(i).value_or(-1), part.mirrors);
    }
    // The archive's total size and SHA-256 are set only for a signed package. A chunk index is set
    // whenever the plan gives its size, together with whether the package is signed.
    if (isSigned) queue.setArchive(plan.joinedSize().value_or(-1), plan.archiveSha256);
    if (const std::optional<int64_t> size = plan.chunkIndexSize())
        queue.setChunkIndex(plan.chunksUrl, *size, plan.chunksSha256, isSigned);
}

FetchResult runFetch(const NorvPackageReply& plan, bool isSigned, const NorvSpeedLimits& limits,
                     const std::string& outFolder, const std::function<bool()>& interrupted,
                     ProgressLines& lines,
                     const std::string& baseArchive) {
    FetchResult result;
    std::error_code error;
    // These error_code overloads never throw. The is_directory check that follows reports any of
    // their failures at once.
    const std::filesystem::path absolute = std::filesystem::absolute(outFolder, error);
    std::filesystem::create_directories(absolute, error);
    if (!std::filesystem::is_directory(absolute, error)) {
        // Without this check the missions would only find out by retrying
        // their range files for a while.
        result.failure = "cannot create the download folder " + absolute.string();
        return result;
    }
    const std::wstring folder = wideOf(absolute.string());
    QueueEnd end;
    NorvQueue queue;
    planQueue(queue, plan, folder, limits, isSigned);
    if (!baseArchive.empty()) {
        std::filesystem::path base = std::filesystem::absolute(baseArchive, error);
        queue.setBaseArchive(wideOf(base.string()));
    }
    // The unzip folder is read before the start, so even a failed result names where extraction
    // would have gone.
    result.folder = utf8Of(queue.unzipDir());
    listen(queue, end, lines);
    queue.start();

    bool stopRequested = false;
    // Each wait lasts at most 100 ms; if no end came, the interrupt callback decides whether to
    // stop waiting. An end that arrives is seen before the callback is asked.
    while (!end.waitForEnd(100ms)) {
        if (interrupted()) {
            stopRequested = true;
            break;
        }
    }
    // Checked even after an interrupt, so an extraction that finished just then still counts as a
    // success.
    if (end.hasExtracted()) {
        result.outcome = FetchOutcome::Extracted;
        result.bytesReused = queue.bytesReused();
        int64_t archiveSize = 0;
        for (size_t i = 0; i < plan.parts.size(); ++i) archiveSize += plan.partSize(i).value_or(0);
        // The parts' known sizes minus the reused bytes, floored at 0, with an unknown size
        // counted as 0. For example, parts of 40 and 60 MB with 30 MB reused give 70 MB fetched.
        result.bytesFetched = std::max<int64_t>(archiveSize - result.bytesReused, 0);
    } else {
        // stopRequested is set only by the loop above, so the outcome is Interrupted for a stop
        // and Failed otherwise. In both cases the first failure text, if any, is kept.
        result.outcome = stopRequested ? FetchOutcome::Interrupted : FetchOutcome::Failed;
        result.failure = end.failureText();
        lines.line("stopping");
        // The stop leads to a cancel event, which is awaited in 100 ms steps so that another
        // interrupt can end the wait.
        queue.stop();
        // A second interrupt gives up waiting; the queue's destructor still
        // stops and joins every engine thread.
        while (!end.waitForCancel(100ms) && !interrupted()) {
        }
        lines.line("stopped");
    }
    // The queue goes first (declared last), so no listener outlives `end`.
    return result;
}

}  // namespace norvfetch
