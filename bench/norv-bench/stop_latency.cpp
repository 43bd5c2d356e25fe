/*
 * Measures how long a stop takes to end in QUEUE_CANCEL. parse fills Options from the command
 * line, and with --keep-archive, fetchWhole first runs one complete download so the archive is
 * already on disk. Each oneRun clears the folder and starts a fresh queue. It then waits until the
 * stage hand-over hook reports the chosen side and status, sleeps afterMs, calls stop() and times
 * the gap until the cancel event. Ending is shared between listeners on the engine's threads and
 * the waiting caller, and every wait gives up after 60 seconds. stopLatency prints each run, then
 * the median and the worst.
 */
#include "stop_latency.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/stage_hand_over.h"
#include "norvcore/norv_event.h"
#include "norvcore/norv_queue.h"
#include "package_source.h"
#include "wide_text.h"

namespace norvbench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string package;
    std::string base;
    std::string out;
    norv::HandOverOf whose = norv::HandOverOf::Queue;
    // NONE is rejected at the end of parse, so --at is required.
    NorvMissionStatus stage = NONE;
    int afterMs = 30;
    int runs = 20;
    bool keepArchive = false;
};

std::optional<NorvMissionStatus> statusNamed(const std::string& name) {
    // The name must equal one status's name exactly; every status from 0 up to the count is tried.
    for (int status = 0; status < NORV_MISSION_STATUS_COUNT; ++status)
        if (norvfetch::utf8Of(NorvMissionStatusName(status)) == name)
            return static_cast<NorvMissionStatus>(status);
    return std::nullopt;
}

bool parse(const std::vector<std::string>& arguments, Options& options) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--keep-archive") {
            options.keepArchive = true;
            continue;
        }
        // Every option other than --keep-archive takes a value, so a name at the very end fails.
        if (i + 1 == arguments.size()) return false;
        const std::string& value = arguments[++i];
        if (name == "--package") {
            options.package = value;
        } else if (name == "--base") {
            options.base = value;
        } else if (name == "--out") {
            options.out = value;
        } else if (name == "--after-ms") {
            options.afterMs = std::stoi(value);
        } else if (name == "--runs") {
            options.runs = std::stoi(value);
        } else if (name == "--at") {
            // The value splits at the first colon; for example, "mission:CHECKING" gives side
            // mission and status CHECKING.
            const size_t colon = value.find(':');
            if (colon == std::string::npos) return false;
            const std::string side = value.substr(0, colon);
            if (side != "queue" && side != "mission") return false;
            options.whose = side == "queue" ? norv::HandOverOf::Queue : norv::HandOverOf::Mission;
            const auto stage = statusNamed(value.substr(colon + 1));
            if (!stage) return false;
            options.stage = *stage;
        } else {
            return false;
        }
    }
    // --package, --base, --out and --at are required, and --runs must be positive.
    return !options.package.empty() && !options.base.empty() && !options.out.empty() &&
           options.stage != NONE && options.runs > 0;
}

// One queue's end as its listeners saw it.
struct Ending {
    std::mutex lock;
    std::condition_variable changed;
    // Set by the hand-over hook.
    bool reached = false;
    // Set by QUEUE_UNZIP_END or QUEUE_FAIL.
    bool ended = false;
    // Set together with canceledAt by QUEUE_CANCEL.
    bool canceled = false;
    Clock::time_point canceledAt;

    template <typename Change>
    void settle(Change change) {
        {
            std::lock_guard guard(lock);
            // The change runs under the lock, and waiters are notified after it is released.
            change();
        }
        changed.notify_all();
    }
    template <typename Predicate>
    bool waitFor(Predicate predicate) {
        std::unique_lock guard(lock);
        // Returns false when 60 seconds pass without the predicate holding.
        return changed.wait_for(guard, std::chrono::seconds(60), predicate);
    }
};

void addParts(NorvQueue& queue, const NorvPackageReply& plan, const std::wstring& folder) {
    queue.init(folder, plan.fname);
    for (size_t i = 0; i < plan.parts.size(); ++i)
        queue.add(plan.parts[i].url, plan.partPath(folder, i), plan.parts[i].md5, i == 0,
                  plan.parts[i].sha256, plan.partSize(i).value_or(-1));
}

// A whole run, so that the archive lies on disk for the runs that test it.
bool fetchWhole(const NorvPackageReply& plan, const std::wstring& folder) {
    Ending ending;
    NorvQueue queue;
    queue.AddEventListener(QUEUE_UNZIP_END, [&](void*, NorvEventParams) {
        ending.settle([&] { ending.ended = true; });
    });
    queue.AddEventListener(QUEUE_FAIL, [&](void*, NorvEventParams) {
        ending.settle([&] { ending.ended = true; });
    });
    addParts(queue, plan, folder);
    queue.start();
    // A timeout and a failed run both return false; only an UNZIPPED queue counts as a whole run.
    return ending.waitFor([&] { return ending.ended; }) && queue.getStatus() == UNZIPPED;
}

// Milliseconds from stop() to QUEUE_CANCEL; negative when the run went wrong.
double oneRun(const Options& options, const NorvPackageReply& plan) {
    const std::wstring folder = norvfetch::wideOf(options.out);
    std::error_code ignored;
    // With the archive kept, only what its extraction made goes.
    fs::remove_all(options.keepArchive ? fs::path(options.out) / norvfetch::utf8Of(plan.baseName())
                                       : fs::path(options.out),
                   ignored);
    fs::create_directories(options.out, ignored);

    Ending ending;
    NorvQueue queue;
    queue.AddEventListener(QUEUE_CANCEL, [&](void*, NorvEventParams) {
        // The time is read before the lock is taken, so waiting on the lock does not add to the
        // measured latency.
        const auto now = Clock::now();
        ending.settle([&] {
            ending.canceled = true;
            ending.canceledAt = now;
        });
    });
    // An extraction end or failure before any cancel means the stop did not land, and oneRun then
    // returns -1.
    for (const NorvEventType end : {QUEUE_UNZIP_END, QUEUE_FAIL})
        queue.AddEventListener(end, [&](void*, NorvEventParams) {
            ending.settle([&] { ending.ended = true; });
        });
    // The hook captures this run's ending and options by reference, so it is cleared below before
    // they go out of scope.
    norv::setStageHandOverHook([&](norv::HandOverOf whose, NorvMissionStatus working) {
        if (whose == options.whose && working == options.stage)
            ending.settle([&] { ending.reached = true; });
    });
    addParts(queue, plan, folder);
    queue.start();
    const bool reached = ending.waitFor([&] { return ending.reached || ending.ended; });
    norv::setStageHandOverHook({});
    // The queue ending before the hand-over means the stage was never reached.
    if (!reached || ending.ended) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(options.afterMs));
    // The stamp is taken just before stop(); for example, a cancel 12.5 ms later yields 12.5.
    const auto stopped = Clock::now();
    queue.stop();
    // A 60-second timeout, or the queue ending some other way, fails the run.
    if (!ending.waitFor([&] { return ending.canceled || ending.ended; }) || !ending.canceled)
        return -1;
    return std::chrono::duration<double, std::milli>(ending.canceledAt - stopped).count();
}

}  // namespace

int stopLatency(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) {
        std::fprintf(stderr,
                     "usage: norv-bench stop --package FILE --base URL --out DIR --at "
                     "queue:STAGE|mission:STAGE [--after-ms N] [--runs N] [--keep-archive]\n");
        return 2;
    }
    std::string error;
    const NorvPackageReply plan = norvfetch::readPackageFile(
        norvfetch::wideOf(options.package), norvfetch::wideOf(options.base), error);
    if (!error.empty()) {
        std::fprintf(stderr, "norv-bench: %s\n", error.c_str());
        return 1;
    }
    // The folder is cleared only once here; later runs keep the archive this whole run leaves.
    if (options.keepArchive) {
        std::error_code ignored;
        fs::remove_all(options.out, ignored);
        fs::create_directories(options.out, ignored);
        if (!fetchWhole(plan, norvfetch::wideOf(options.out))) {
            std::fprintf(stderr, "norv-bench: the first, whole run did not extract\n");
            return 1;
        }
    }
    std::vector<double> took;
    for (int run = 0; run < options.runs; ++run) {
        const double ms = oneRun(options, plan);
        if (ms < 0) {
            std::fprintf(stderr, "norv-bench: run %d did not reach the stage or did not cancel\n",
                         run + 1);
            return 1;
        }
        std::printf("%.1f\n", ms);
        took.push_back(ms);
    }
    std::sort(took.begin(), took.end());
    // With an even count the median is the upper middle value; for 20 runs it is index 10, the
    // 11th smallest.
    std::printf("median %.1f worst %.1f\n", took[took.size() / 2], took.back());
    return 0;
}

}  // namespace norvbench
