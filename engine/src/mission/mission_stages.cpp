// The stages of a mission, each run on the body's stage thread under the
// working status that startStage set. A stage sets its end status only while
// the working status still holds, so a pause or cancel that arrived wins.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "archive/archive_extraction.h"
#include "chunks/part_chunk_check.h"
#include "core/engine_timing.h"
#include "files/background_digests.h"
#include "files/file_copy.h"
#include "files/file_digest.h"
#include "files/file_size.h"
#include "files/file_stream.h"
#include "files/folder_tree.h"
#include "files/native_path.h"
#include "mission/norv_mission_body.h"
#include "norvcore/norv_api.h"
#include "records/queue_record.h"
#include "text/case_insensitive.h"
#include "text/utf8.h"
#include "transfer/multi_transfer.h"
#include "transfer/range_transfer.h"
#include "transfer/remote_file.h"
#include "transfer/server_pace.h"
#include "transfer/speed_share.h"

namespace norv::mission {

namespace {

// Larger than a disk block and small enough to keep the join responsive to a cancel.
constexpr size_t kJoinBlock = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void NorvMissionBody::accessStage() {
    std::wstring source;
    std::wstring target;
    std::vector<std::string> sources;
    {
        std::lock_guard guard(textLock);
        source = url;
        target = targetPath;
        sources = allSources();
        answeringSources = {sources.front()};
    }
    if (source.empty()) return fail(NORV_ERROR_NO_URL);
    downloadedBytes = 0;
    bytesAtStart = 0;
    const int64_t expected = expectedSize.load();
    // A part file already of the size the package names needs no answer from
    // the server: its check decides.
    if (expected >= 0 && !target.empty() && files::fileSize(target) == expected) {
        remoteSize = static_cast<double>(expected);
        return advance(ACCESSSING, ACCESSED);
    }
    remoteSize = askSources(sources, expected);
    if (status.load() != ACCESSSING) return;  // a cancel or pause came meanwhile
    if (remoteSize.load() <= 0) {
        advance(ACCESSSING, ACCESSED);
        return fail(NORV_ERROR_UNREACHABLE);
    }
    // A server that answers another size serves other bytes: planning ranges
    // over its size would fetch (and store) whatever it sends.
    if (expected >= 0 && static_cast<int64_t>(remoteSize.load()) != expected) {
        if (retryAfterFailedCheck(NORV_ERROR_SIZE_MISMATCH)) advance(ACCESSSING, CHECKFAILED);
        return;
    }
    advance(ACCESSSING, ACCESSED);
}

void NorvMissionBody::planStage() {
    std::wstring source;
    std::wstring target;
    {
        std::lock_guard guard(textLock);
        source = url;
        target = targetPath;
    }
    if (target.empty()) return fail(NORV_ERROR_NO_TARGET);
    const auto size = static_cast<int64_t>(remoteSize.load());
    targetFromEarlierRun = false;
    {
        std::lock_guard guard(textLock);
        joinDigests = {};
    }
    std::error_code error;
    if (std::filesystem::exists(files::nativePath(target), error)) {
        if (files::fileSize(target) == size) {
            // Already joined in an earlier run: straight to the check.
            downloadedBytes = static_cast<double>(size);
            targetFromEarlierRun = true;
            advance(TESTING, CLEARED);
        } else {
            removeTarget(target);
            advance(TESTING, ACCESSED);
        }
        return;
    }
    // Without a size from the package, nothing vouches for a server's size
    // answer: what the part still needs must fit on the disk before anything
    // is asked for or written, rather than fill it.
    if (!roomOnDiskFor(target, size)) return fail(NORV_ERROR_SPACE_NOT_ENOUGH);
    // The parts lie in a folder of the download's own.
    files::createFolderTree(files::widePath(files::nativePath(target).parent_path()));
    // A part of an update: what the earlier version holds is copied, the rest fetched.
    if (assembleFromSeed(target, size)) return;

    std::vector<std::string> sources;
    std::shared_ptr<transfer::ConnectionPool> pool;
    {
        std::lock_guard guard(textLock);
        sources = answeringSources;
        pool = connections;
    }
    if (sources.empty()) sources = {text::toUtf8(source)};
    // The probes run on the run's own multi handle, whose ranges then use
    // the connections the probes opened (or that the part before left).
    auto multi = std::make_unique<transfer::MultiTransfer>(pool);
    if (!multi->valid()) return fail(NORV_ERROR_MULTI_INIT);
    int32_t count = rangesFrom(sources.front(), size, *multi);
    if (status.load() != TESTING) return;  // stopped while probing: nothing to plan
    // A restart keeps the plan that the range files on disk were cut for, as
    // long as the server still honours parallel ranges: a range file
    // continued under other boundaries would fill the range with bytes of
    // another place. (A new process knows no earlier plan; a changed count
    // then costs a failed check and a new download, never a wrong file.)
    const int32_t earlier = plannedRanges.load();
    if (earlier > 1 && count > 1) count = earlier;
    plannedRanges = count;
    dropRangeFilesOfALargerPlan(target, count);
    releaseTransfers();

    std::vector<std::unique_ptr<transfer::RangeTransfer>> planned;
    double onDisk = 0;
    int32_t fetching = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto range = std::make_unique<transfer::RangeTransfer>(connectTimeout, transferTimeout);
        // The ranges take turns over the servers that answered.
        range->setup(sources[static_cast<size_t>(i) % sources.size()], target, size, i, count);
        onDisk += static_cast<double>(range->bytesOnDisk.load());
        fetching += range->fetches() ? 1 : 0;
        planned.push_back(std::move(range));
    }
    std::shared_ptr<const std::vector<chunks::Chunk>> expectedChunks;
    {
        std::lock_guard guard(textLock);
        expectedChunks = partChunks;
    }
    std::shared_ptr<chunks::PartChunkCheck> check;
    if (expectedChunks && !expectedChunks->empty()) {
        check = std::make_shared<chunks::PartChunkCheck>(expectedChunks);
        for (const auto& range : planned) {
            const auto first = static_cast<uint64_t>(range->firstByte());
            range->watchChunks(
                check->streamFor(first, first + static_cast<uint64_t>(range->expectedLength)));
        }
    }
    // The whole download's limit is shared only by the ranges that still
    // fetch: a range complete on disk asks for a single byte.
    const transfer::RangeSpeed speed =
        transfer::rangeSpeedShare(speedLimits(), fetching, engineTiming().rangeSpeedCap.load());
    runSpeedCap = speed.cap;
    runReadBuffer = speed.readBuffer;
    for (const auto& range : planned) {
        range->capSpeed(speed);
        multi->add(*range);
    }
    {
        std::lock_guard guard(rangesLock);
        ranges = std::move(planned);
        multiHandle = std::move(multi);
        chunkCheck = std::move(check);
    }
    bytesAtStart = onDisk;
    downloadedBytes = onDisk;
    advance(TESTING, TESTED);
}

// Range files are matched to ranges by number alone. Files numbered beyond
// this plan's ranges come from a plan with more ranges (the server honoured
// more parallel requests then), whose boundaries differ from this plan's:
// only the first file, which starts at the file's first byte in every plan,
// still fits. The others would be left behind for good, or be continued at
// the wrong offset.
void NorvMissionBody::dropRangeFilesOfALargerPlan(const std::wstring& target, int32_t count) {
    std::error_code error;
    bool larger = false;
    for (int32_t i = count; i < maxConnections && !larger; ++i)
        larger = std::filesystem::exists(files::nativePath(target + std::to_wstring(i)), error);
    if (larger) removeRangeFiles(target, 1);
}

bool NorvMissionBody::roomOnDiskFor(const std::wstring& target, int64_t size) {
    int64_t onDisk = 0;
    for (int32_t i = 0; i < maxConnections; ++i)
        onDisk += files::fileSize(target + std::to_wstring(i));
    return size - onDisk <= NorvAPI::DiskSpace(target);
}

void NorvMissionBody::removeRangeFiles(const std::wstring& target, int32_t from) {
    std::error_code error;
    for (int32_t i = from; i < maxConnections; ++i)
        std::filesystem::remove(files::nativePath(target + std::to_wstring(i)), error);
}

void NorvMissionBody::transferStage() {
    // The program keeps a download folder beside itself. Nothing here writes
    // into it, so a program folder that cannot be written stops nothing.
    files::createFolderTree(NorvAPI::GetAppPath() + L"/download");
    // The plan stage of this thread made the run; only this thread or one that
    // has joined it replaces it, so the run can be used here without the lock.
    transfer::MultiTransfer* multi = nullptr;
    std::vector<transfer::RangeTransfer*> run;
    {
        std::lock_guard guard(rangesLock);
        multi = multiHandle.get();
        for (const auto& range : ranges) run.push_back(range.get());
    }
    if (!multi) return cancelForRestart();
    // The run is judged over windows of the stall time: a window that brings
    // fewer bytes than the speed floor asks for (none at all, or a trickle)
    // ends the run, which then starts again from the range files.
    const auto window = millis(engineTiming().stallMs);
    auto windowStart = std::chrono::steady_clock::now();
    double windowBase = downloadedBytes.load();
    // However the run ends (whole, short, stalled, failed or stopped), its
    // range files are closed, their buffered bytes on disk for the next run
    // or the join, and the part's check must know whose bytes it holds (the
    // ranges that moved were noted as they left).
    struct EndOfRun {
        NorvMissionBody& body;
        const std::vector<transfer::RangeTransfer*>& run;
        ~EndOfRun() {
            for (transfer::RangeTransfer* range : run) {
                range->closeFile();
                body.noteBytesFrom(*range);
            }
        }
    } endOfRun{*this, run};
    // Each range's bytes when the window began: with mirrors, a range that
    // stalls moves to another server while the others go on.
    std::vector<int64_t> rangeBase(run.size());
    const auto rangeBytes = [&run](size_t slot) {
        return run[slot]->bytesOnDisk.load() + run[slot]->bytesReceived.load();
    };
    for (size_t slot = 0; slot < run.size(); ++slot) rangeBase[slot] = rangeBytes(slot);
    // When each range was first seen complete: its pace counts only the
    // time it took. And how fast each server's ranges went in this run: a
    // range on a server far slower than another moves to the faster one.
    std::vector<std::chrono::steady_clock::time_point> completeAt(run.size());
    transfer::ServerPace pace;
    while (status.load() == DOWNLOADING) {
        int running = multi->perform();
        if (running > 0) multi->wait(engineTiming().transferWaitMs.load());
        double sum = 0;
        bool unfinished = false;
        const auto seen = std::chrono::steady_clock::now();
        for (size_t slot = 0; slot < run.size(); ++slot) {
            sum += static_cast<double>(rangeBytes(slot));
            const bool complete = run[slot]->complete();
            unfinished = unfinished || !complete;
            if (complete && completeAt[slot] == std::chrono::steady_clock::time_point{})
                completeAt[slot] = seen;
        }
        downloadedBytes = sum;
        if (const wchar_t* error = rangeFileError(run)) return fail(error);
        // A range whose answer ended short moves to another server at once.
        for (CURL* ended : multi->takeEnded()) {
            const auto slot = std::ranges::find(run, ended, &transfer::RangeTransfer::easy);
            if (slot != run.end() && !(*slot)->complete() &&
                moveRange(static_cast<size_t>(slot - run.begin()), run, *multi))
                ++running;
        }
        if (running > 0 && unfinished) {
            const auto now = std::chrono::steady_clock::now();
            if (now - windowStart < window) continue;
            const double floor = minimumBytesIn(now - windowStart);
            std::vector<double> brought(run.size());
            std::vector<double> rate(run.size());
            for (size_t slot = 0; slot < run.size(); ++slot) {
                brought[slot] = static_cast<double>(rangeBytes(slot) - rangeBase[slot]);
                const auto until = completeAt[slot] > windowStart ? completeAt[slot] : now;
                const double seconds = std::chrono::duration<double>(until - windowStart).count();
                rate[slot] = brought[slot] / std::max(seconds, 1e-3);
                if (brought[slot] > 0 || !run[slot]->complete())
                    pace.note(run[slot]->source, brought[slot], seconds);
            }
            bool moved = false;
            for (size_t slot = 0; slot < run.size(); ++slot) {
                if (run[slot]->complete()) continue;
                // A range stalls below half its share of the floor: a whole
                // download held to the floor by its limit leaves each range
                // its share, which pacing may shave a little.
                if (brought[slot] * 2 * static_cast<double>(run.size()) < floor) {
                    moved = moveRange(slot, run, *multi) || moved;
                } else if (const std::string faster =
                               pace.fasterThan(run[slot]->source, rate[slot]);
                           !faster.empty()) {
                    moved = moveRange(slot, run, *multi, faster) || moved;
                }
            }
            for (size_t slot = 0; slot < run.size(); ++slot) rangeBase[slot] = rangeBytes(slot);
            if (!moved && sum - windowBase < floor) {
                if (!noteRunEnded()) cancelForRestart();
                return;
            }
            windowStart = now;
            windowBase = sum;
            continue;
        }

        if (unfinished) {
            // A range ended short (a dropped connection, an error answer):
            // keep what arrived and resume it in a new run.
            if (!noteRunEnded()) cancelForRestart();
            return;
        }
        runsWithoutProgress = 0;
        if (!repairChunks(run)) return;
        advance(DOWNLOADING, DOWNLOADED);
        return;
    }
}

// A range file that cannot be created or written (no permission, a full
// disk) fails the mission at once: no later run would do better.
const wchar_t* NorvMissionBody::rangeFileError(const std::vector<transfer::RangeTransfer*>& run) {
    for (const transfer::RangeTransfer* range : run) {
        switch (range->fileFault()) {
            case transfer::RangeTransfer::FileFault::CannotCreate:
                return NORV_ERROR_CREATE_FILE;
            case transfer::RangeTransfer::FileFault::CannotWrite:
                return NORV_ERROR_WRITE_FILE;
            case transfer::RangeTransfer::FileFault::None:
                break;
        }
    }
    return nullptr;
}

double NorvMissionBody::minimumBytesIn(std::chrono::steady_clock::duration time) {
    return std::chrono::duration<double>(time).count() * static_cast<double>(kSpeedFloor);
}

// Counts a transfer run that ended short; true when too many runs in a row
// brought nothing worth the time (not a byte, or less than the speed floor)
// and the mission has failed. The time is the whole cycle since the previous
// run ended: restart delay, size request and probe included, so that a
// server dropping every connection after a few bytes is not taken for one
// that moves.
bool NorvMissionBody::noteRunEnded() {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::chrono::steady_clock::duration took(now - cycleStart.exchange(now));
    const double added = downloadedBytes.load() - bytesAtStart.load();
    if (added > 0 && added >= minimumBytesIn(took)) {
        runsWithoutProgress = 0;
        return false;
    }
    if (++runsWithoutProgress < maxRunsWithoutProgress) return false;
    fail(NORV_ERROR_NO_PROGRESS);
    return true;
}

void NorvMissionBody::joinStage() {
    std::wstring target;
    bool withSha256 = false;
    {
        std::lock_guard guard(textLock);
        target = targetPath;
        withSha256 = !expectedSha256.empty();
        joinDigests = {};
    }
    std::error_code error;
    std::filesystem::remove(files::nativePath(target), error);
    File out(files::openFileStream(files::nativePath(target), "wb"));
    if (!out) return fail(NORV_ERROR_CREATE_FILE);

    std::vector<std::pair<int32_t, std::wstring>> files;
    std::vector<std::wstring> names;
    {
        std::lock_guard guard(rangesLock);
        for (const auto& range : ranges) {
            files.emplace_back(range->index, range->fileName);
            names.push_back(range->fileName);
        }
    }
    // The range files were just written and nothing writes them any more:
    // their digests are taken from the page cache while the kernel copies
    // them, and are the part's digests once the part holds exactly them.
    files::BackgroundDigests digests(std::move(names), withSha256,
                                     [this] { return status.load() != COMBINING; });
    const auto total = static_cast<int64_t>(remoteSize.load());
    int64_t joined = 0;
    bool whole = true;
    for (const auto& [index, name] : files) {
        if (status.load() != COMBINING) break;
        File in(files::openFileStream(files::nativePath(name), "rb"));
        if (!in) {
            whole = false;
            continue;  // a missing range leaves the file short; the check catches it
        }
        // Copied by descriptor (nothing goes through the streams' buffers), in
        // the kernel where it can.
        files::CopyFailure failure = files::CopyFailure::None;
        int64_t got = 0;
        while ((got = files::copyBytes(fileno(in.get()), fileno(out.get()), kJoinBlock, failure)) >
               0) {
            NorvEventParams params;
            params.type = MISSION_COMBINING;
            params.id = index;
            params.sampleBytes = joined;
            joined += got;
            params.current = joined;
            params.total = total;
            params.percent =
                total > 0 ? static_cast<double>(joined) / static_cast<double>(total) * 100 : 0;
            params.text = name.c_str();
            NorvEvent(params);
            if (failure != files::CopyFailure::None || status.load() != COMBINING) break;
        }
        // A range that cannot be read leaves the file short, as a missing one
        // does; only a failed write ends the mission.
        if (failure == files::CopyFailure::Write) return fail(NORV_ERROR_WRITE_FILE);
        whole = whole && failure == files::CopyFailure::None;
    }
    if (std::fclose(out.release()) != 0) return fail(NORV_ERROR_WRITE_FILE);
    const files::BackgroundDigests::Result taken = digests.wait();
    if (whole && joined == total && status.load() == COMBINING && taken.md5.bytes == joined &&
        !taken.md5.hex.empty() &&
        (!withSha256 || (taken.sha256.bytes == joined && !taken.sha256.hex.empty()))) {
        std::lock_guard guard(textLock);
        joinDigests = {taken.md5.hex, taken.sha256.hex};
    }
    advance(COMBINING, COMBINED);
}

void NorvMissionBody::clearStage() {
    std::vector<std::pair<int32_t, std::wstring>> files;
    {
        std::lock_guard guard(rangesLock);
        for (const auto& range : ranges) files.emplace_back(range->index, range->fileName);
    }
    for (const auto& [index, name] : files) {
        if (status.load() != CLEARING) break;
        std::error_code error;
        std::filesystem::remove(files::nativePath(name), error);
        NorvEventParams params;
        params.type = MISSION_CLEARING;
        params.id = index;
        params.text = name.c_str();
        NorvEvent(params);
    }
    advance(CLEARING, CLEARED);
}

void NorvMissionBody::checkStage() {
    std::wstring target;
    std::wstring expected;
    std::wstring expectedSha;
    {
        std::lock_guard guard(textLock);
        target = targetPath;
        expected = expectedHash;
        expectedSha = expectedSha256;
    }
    PartDigests joined;
    {
        std::lock_guard guard(textLock);
        joined = std::exchange(joinDigests, {});
    }
    const auto records = records::currentQueueRecord();
    std::wstring actual;
    bool passed = targetFromEarlierRun.load() && records &&
                  records->IsPartVerified(id, target, expected, expectedSha);
    if (!passed) {
        // The join of this run took the digests of the bytes it wrote; a part
        // joined earlier is read again, both digests at once. A large part
        // takes a while to hash: a stop must not wait for it.
        if (joined.md5.empty() || targetFromEarlierRun.load()) {
            files::BackgroundDigests digests({target}, !expectedSha.empty(),
                                             [this] { return status.load() != CHECKING; });
            const files::BackgroundDigests::Result taken = digests.wait();
            joined = {taken.md5.hex, taken.sha256.hex};
        }
        actual = text::fromUtf8(joined.md5);
        // A part whose MD5 matches may still be another part: where the reply
        // gives a SHA-256 (a signed reply always does), that must match as well.
        passed = !actual.empty() && text::equalsIgnoringCase(actual, expected) &&
                 (expectedSha.empty() ||
                  text::equalsIgnoringCase(text::fromUtf8(joined.sha256), expectedSha));
    }
    if (status.load() != CHECKING) return;
    noteCheckOfSources(passed);

    NorvEventParams checking;
    checking.type = MISSION_CHECKING;
    checking.actual = actual.c_str();
    checking.expected = expected.c_str();
    if (passed) {
        retryCount = 0;
        if (!actual.empty() && records)
            records->RecordPartVerified(id, target, expected, expectedSha);
        NorvEvent(checking);
        advance(CHECKING, FINISHED);
    } else {
        // Bytes that failed their check are never left behind, also not after
        // the last retry.
        removeTarget(target);
        if (retryAfterFailedCheck(NORV_ERROR_OUT_OF_RETRIES)) {
            NorvEvent(checking);
            advance(CHECKING, CHECKFAILED);
        }
    }
}

bool NorvMissionBody::retryAfterFailedCheck(const wchar_t* lastError) {
    if (retryCount.load() >= maxRetries) {
        fail(lastError);
        return false;
    }
    ++retryCount;
    return true;
}

void NorvMissionBody::removeTarget(const std::wstring& target) {
    if (const auto records = records::currentQueueRecord()) records->ForgetPart(target);
    std::error_code error;
    std::filesystem::remove(files::nativePath(target), error);
}

void NorvMissionBody::dropTargetStage() {
    std::wstring target;
    {
        std::lock_guard guard(textLock);
        target = targetPath;
    }
    removeTarget(target);
    advance(CHECKFAILED, WAITING);
}

void NorvMissionBody::extractStage() {
    std::wstring target;
    std::wstring folder;
    {
        std::lock_guard guard(textLock);
        target = targetPath;
        folder = unzipDir;
    }
    archive::extractZip(target, folder);
    advance(UNZIPPING, UNZIPPED);
}

}  // namespace norv::mission
