#include "mission/norv_mission_body.h"

#include <chrono>
#include <cmath>

#include "core/engine_timing.h"
#include "core/stage_hand_over.h"
#include "digest/md5_digest.h"
#include "files/path_separator.h"
#include "norvcore/norv_api.h"
#include "text/utf8.h"
#include "transfer/multi_transfer.h"
#include "transfer/range_transfer.h"

namespace norv::mission {

namespace {

// The folder part of a path: its non-empty components but the last, after
// the separators it starts with ("/", or "\\" of a network path).
std::wstring folderOf(const std::wstring& path) {
    size_t start = 0;
    while (start < path.size() && files::isPathSeparator(path[start])) ++start;
    std::vector<std::wstring> pieces(1);
    for (size_t i = start; i < path.size(); ++i) {
        if (!files::isPathSeparator(path[i]))
            pieces.back() += path[i];
        else if (!pieces.back().empty())
            pieces.emplace_back();
    }
    if (pieces.back().empty()) pieces.pop_back();
    std::wstring folder = path.substr(0, start);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        folder += pieces[i];
        if (i + 2 < pieces.size()) folder += files::kPathSeparator;
    }
    return folder;
}

}  // namespace

NorvMissionBody::NorvMissionBody(int32_t id) : id(id) {
    HookHandler(this, [this](NorvEventParams params) { onOwnEvent(params); });
}

NorvMissionBody::~NorvMissionBody() {
    {
        std::lock_guard guard(stopLock);
        stopping = true;
    }
    stopSignal.notify_all();
    // A monitor on its way out may still relaunch the mission from its restart
    // event; keep cancelling and joining until no monitor is left.
    while (true) {
        std::vector<MonitorThread> monitors;
        {
            std::lock_guard guard(threadLock);
            monitors.swap(retiredMonitors);
            if (monitorThread.thread.joinable()) monitors.push_back(std::move(monitorThread));
        }
        if (monitors.empty()) break;
        if (monitorRunning.load()) cancel();
        for (auto& monitor : monitors) monitor.thread.join();
    }
    waitForStage();
    // Unhooked only now: a stage that ends while the body is being destroyed
    // still needs its own handler to turn CANCELING into CANCELED.
    __RemoveAllEventHandlers(this);
    releaseTransfers();
    RemoveAllListeners();
}

int32_t NorvMissionBody::launch(const std::wstring& newUrl, const std::wstring& newTarget,
                                const std::wstring& newHash, const std::wstring& newSha256,
                                int64_t newSize) {
    std::lock_guard guard(launchLock);
    if (!mayLaunch()) return 0;
    expectedSize = newSize;
    {
        std::lock_guard texts(textLock);
        url = newUrl;
        targetPath = newTarget;
        expectedHash = newHash;
        expectedSha256 = newSha256;
    }
    return launchRun(false);
}

void NorvMissionBody::setMirrors(std::vector<std::wstring> urls,
                                 std::shared_ptr<transfer::MirrorBook> book) {
    std::lock_guard texts(textLock);
    mirrors = std::move(urls);
    mirrorBook = std::move(book);
}

void NorvMissionBody::setChunks(std::shared_ptr<const std::vector<chunks::Chunk>> chunks) {
    std::lock_guard texts(textLock);
    partChunks = std::move(chunks);
}

void NorvMissionBody::setSeed(std::wstring seedFile,
                              std::shared_ptr<const std::vector<chunks::SeedChunk>> chunks) {
    std::lock_guard texts(textLock);
    seedPath = std::move(seedFile);
    seedChunks = std::move(chunks);
}

void NorvMissionBody::shareConnections(std::shared_ptr<transfer::ConnectionPool> pool) {
    std::lock_guard texts(textLock);
    connections = std::move(pool);
}

int32_t NorvMissionBody::relaunch() {
    std::lock_guard guard(launchLock);
    if (!mayLaunch()) return 0;
    return launchRun(true);
}

bool NorvMissionBody::mayLaunch() const {
    if (monitorRunning.load() || stageStarting.load() || cancelRequested.load()) return false;
    const NorvMissionStatus current = status.load();
    return (current == NONE || current == PAUSED) && !stopRequested();
}

int32_t NorvMissionBody::launchRun(bool restart) {
    startTime = NorvAPI::NOW();
    bool haveTarget = false;
    {
        std::lock_guard guard(textLock);
        unzipDir = folderOf(targetPath) + files::kPathSeparator +
                   text::fromUtf8(digest::md5Hex(text::toUtf8(url)));
        haveTarget = !targetPath.empty();
    }
    if (haveTarget) retryCount = 0;
    if (!restart) {
        runsWithoutProgress = 0;
        cycleStart = std::chrono::steady_clock::now().time_since_epoch().count();
    }
    status = WAITING;
    startMonitor();
    return 1;
}

void NorvMissionBody::startMonitor() {
    std::lock_guard guard(threadLock);
    std::erase_if(retiredMonitors, [](MonitorThread& monitor) {
        if (!monitor.ended->load()) return false;
        monitor.thread.join();  // it has left its loop: returns at once
        return true;
    });
    if (monitorThread.thread.joinable()) retiredMonitors.push_back(std::move(monitorThread));
    monitorRunning = true;
    monitorThread.ended = std::make_unique<std::atomic<bool>>(false);
    monitorThread.thread =
        std::thread([this, ended = monitorThread.ended.get()] { monitor(*ended); });
}

int32_t NorvMissionBody::pause() {
    NorvMissionStatus expected = DOWNLOADING;
    return status.compare_exchange_strong(expected, PAUSING) ? 1 : 0;
}

void NorvMissionBody::cancel() {
    {
        // A restart is claimed under the same lock: this cancel comes either
        // before the claim (no restart) or after it (and finds the run the
        // restart launches, or refuses its launch).
        std::lock_guard guard(launchLock);
        cancelRequested = true;
    }
    NorvMissionStatus current = status.load();
    do {
        // A finished part stays finished: its file is whole and checked.
        if (current == FINISHED) return;
    } while (!status.compare_exchange_weak(current, CANCELING));
    if (!stageStarting.load()) {
        status = CANCELED;
        raiseMission(MISSION_CANCEL, -1);
    }
    {
        // The transfer stage may be waiting for data for a long while.
        std::lock_guard guard(rangesLock);
        if (multiHandle) multiHandle->wakeUp();
    }
    nextLook.wake();
}

int32_t NorvMissionBody::beginUnzip() {
    NorvMissionStatus expected = FINISHED;
    if (monitorRunning.load() || !status.compare_exchange_strong(expected, UNZIPGO)) return 0;
    startMonitor();
    return 1;
}

int32_t NorvMissionBody::beginInstall() {
    NorvMissionStatus expected = UNZIPPED;
    if (monitorRunning.load() || !status.compare_exchange_strong(expected, INSTALLGO)) return 0;
    startMonitor();
    return 1;
}

std::wstring NorvMissionBody::getUnzipDir() const {
    std::lock_guard guard(textLock);
    return unzipDir;
}

std::wstring NorvMissionBody::speedText() const {
    const int64_t elapsed = NorvAPI::NOW() - startTime.load();
    if (elapsed <= 0) return L"0 KB/s";
    const double speed = std::max(
        0.0, (downloadedBytes.load() - bytesAtStart.load()) / static_cast<double>(elapsed));
    return NorvAPI::FormatSpace(static_cast<int64_t>(speed)) + L"/s";
}

bool NorvMissionBody::stopRequested() const {
    std::lock_guard guard(stopLock);
    return stopping;
}

void NorvMissionBody::monitor(std::atomic<bool>& ended) {
    while (monitorCycle(status.load())) nextLook.sleepFor(millis(engineTiming().monitorPollMs));
    atStageHandOver(HandOverOf::Mission, NONE);
    if (restartPending.exchange(false) && claimRestart()) raiseMission(MISSION_RESET, -1);
    ended = true;
}

bool NorvMissionBody::claimRestart() {
    // The look at the cancel and the claim are one step: a cancel between
    // them would otherwise be overwritten by NONE and downloaded past.
    std::lock_guard guard(launchLock);
    if (cancelRequested.load()) return false;
    status = NONE;
    return true;
}

// The monitor's work is over: a launch may start the next monitor from now
// on, also from a listener of the last event this one raises.
void NorvMissionBody::endMonitor() { monitorRunning = false; }

// One poll of the monitor; false when the monitor's work is over.
bool NorvMissionBody::monitorCycle(NorvMissionStatus current) {
    switch (current) {
        case WAITING:
            raiseMission(MISSION_START, -1);
            raiseMission(MISSION_ACCESS_BEGIN, -1);
            raiseMission(MISSION_PROGRESS, 0);
            startStage(Stage::Access, WAITING, ACCESSSING, true);
            return true;
        case ACCESSED:
            raiseMission(MISSION_ACCESS_END, -1);
            raiseMission(MISSION_TEST_BEGIN, -1);
            raiseMission(MISSION_PROGRESS, 0);
            startStage(Stage::Plan, ACCESSED, TESTING, true);
            return true;
        case TESTING:
            raiseMission(MISSION_PROGRESS, -1);
            return true;
        case TESTED:
            raiseMission(MISSION_TEST_END, -1);
            raiseMission(MISSION_DOWNLOAD_BEGIN, -1);
            raiseMission(MISSION_PROGRESS, -1);
            startStage(Stage::Transfer, TESTED, DOWNLOADING, true);
            return true;
        case DOWNLOADING:
            raiseMission(MISSION_DOWNLOADING, -1);
            raiseMission(MISSION_PROGRESS, -1);
            return true;
        case DOWNLOADED:
            raiseMission(MISSION_DOWNLOAD_END, 100);
            raiseMission(MISSION_COMBINE_BEGIN, 100);
            raiseMission(MISSION_PROGRESS, 100);
            startStage(Stage::Join, DOWNLOADED, COMBINING, true);
            return true;
        case COMBINING:
        case CLEARING:
        case CHECKING:
            raiseMission(MISSION_PROGRESS, 100);
            return true;
        case COMBINED:
            raiseMission(MISSION_COMBINE_END, 100);
            raiseMission(MISSION_CLEAR_BEGIN, 100);
            raiseMission(MISSION_PROGRESS, 100);
            startStage(Stage::Clear, COMBINED, CLEARING, true);
            return true;
        case CLEARED:
            raiseMission(MISSION_CLEAR_END, 100);
            raiseMission(MISSION_CHECK_BEGIN, 100);
            raiseMission(MISSION_PROGRESS, 100);
            startStage(Stage::Check, CLEARED, CHECKING, true);
            return true;
        case FINISHED:
            // The part is whole: its connections go now, to the next part of
            // the download or, without one to hand them to, closed (a server
            // gives each kept-alive connection a worker until it times out).
            waitForStage();
            releaseTransfers();
            endMonitor();
            raiseMission(MISSION_CHECK_END, 100);
            raiseMission(MISSION_DOWNLOADED, 100);
            raiseMission(MISSION_PROGRESS, 100);
            return false;
        case PAUSED:
            waitForStage();
            releaseTransfers();
            endMonitor();
            raiseMission(MISSION_PAUSE, -1);
            return false;
        case CANCELED:
            waitForStage();
            releaseTransfers();
            endMonitor();
            if (!restartPending.load() || cancelRequested.load()) {
                atStageHandOver(HandOverOf::Mission, CANCELED);
                raiseMission(MISSION_CANCEL, -1);
            }
            return false;
        case FAILED: {
            // The failed part's connections and range files go before the
            // failure is told: the download's close of its idle connections
            // must find these among them.
            waitForStage();
            releaseTransfers();
            endMonitor();
            std::wstring error;
            {
                std::lock_guard guard(textLock);
                error = errorText;
            }
            NorvEventParams params;
            params.type = MISSION_FAIL;
            params.error = error.c_str();
            NorvEvent(params);
            return false;
        }
        case CHECKFAILED:
            raiseMission(MISSION_PROGRESS, 0);
            startStage(Stage::DropTarget, CHECKFAILED, CHECKFAILED, false);
            return true;
        case UNZIPGO:
            startStage(Stage::Extract, UNZIPGO, UNZIPPING, false);
            raiseMission(MISSION_UNZIP_BEGIN, -1);
            return true;
        case UNZIPPED:
            endMonitor();
            raiseMission(MISSION_UNZIP_END, -1);
            return false;
        case INSTALLGO:
            raiseMission(MISSION_INSTALL_BEGIN, -1);
            return true;
        case INSTALLED:
            endMonitor();
            raiseMission(MISSION_INSTALL_END, -1);
            return false;
        case CANCELING:
            // A cancel that came while a stage was being started, after that
            // stage had already ended, has no stage left to finish it.
            if (!stageActive.load()) advance(CANCELING, CANCELED);
            return true;
        default:  // NONE, ACCESSSING, PAUSING, UNZIPPING, INSTALLING, SUCCEED
            return true;
    }
}

void NorvMissionBody::startStage(Stage stage, NorvMissionStatus from, NorvMissionStatus working,
                                 bool notify) {
    stageStarting = true;
    waitForStage();
    // The working status is set before the thread starts, so that the next
    // poll cannot start the same stage twice.
    NorvMissionStatus expected = from;
    const bool claimed = from == working || status.compare_exchange_strong(expected, working);
    if (claimed) {
        std::lock_guard guard(threadLock);
        stageActive = true;
        stageThread = std::thread([this, stage, notify] { runStage(stage, notify); });
    }
    atStageHandOver(HandOverOf::Mission, working);
    stageStarting = false;
    // A cancel that came while the stage was being started ends here when no
    // stage took it over.
    if (!claimed) {
        expected = CANCELING;
        status.compare_exchange_strong(expected, CANCELED);
    }
}

void NorvMissionBody::runStage(Stage stage, bool notify) {
    if (notify) raiseMission(MISSION_THREAD_ENTER, -1);
    try {
        switch (stage) {
            case Stage::Access:
                accessStage();
                break;
            case Stage::Plan:
                planStage();
                break;
            case Stage::Transfer:
                transferStage();
                break;
            case Stage::Join:
                joinStage();
                break;
            case Stage::Clear:
                clearStage();
                break;
            case Stage::Check:
                checkStage();
                break;
            case Stage::DropTarget:
                dropTargetStage();
                break;
            case Stage::Extract:
                extractStage();
                break;
        }
    } catch (const std::exception& error) {
        // Every failure of the platform (file system, memory, I/O) arrives as
        // a standard exception here; a stage that threw would otherwise leave
        // the mission polling its working status forever.
        fail(text::fromUtf8(error.what()).substr(0, 255));
    }
    if (notify) {
        raiseMission(MISSION_THREAD_EXIT, -1);
    } else {
        NorvMissionStatus expected = CANCELING;
        status.compare_exchange_strong(expected, CANCELED);
    }
    stageActive = false;
    // The stage has set the status the monitor acts on next.
    nextLook.wake();
}

void NorvMissionBody::onOwnEvent(NorvEventParams params) {
    if (params.type == MISSION_THREAD_EXIT) {
        NorvMissionStatus expected = PAUSING;
        if (!status.compare_exchange_strong(expected, PAUSED)) {
            expected = CANCELING;
            status.compare_exchange_strong(expected, CANCELED);
        }
    } else if (params.type == MISSION_RESET) {
        std::unique_lock guard(stopLock);
        if (stopSignal.wait_for(guard, millis(engineTiming().restartDelayMs),
                                [this] { return stopping; }))
            return;
        guard.unlock();
        relaunch();
    }
}

void NorvMissionBody::waitForStage() {
    std::thread finished;
    {
        std::lock_guard guard(threadLock);
        finished = std::move(stageThread);
    }
    if (finished.joinable()) finished.join();
}

void NorvMissionBody::releaseTransfers() {
    std::lock_guard guard(rangesLock);
    // Detach the handles from the multi handle before the ranges free them.
    if (multiHandle) multiHandle->removeAll();
    ranges.clear();
    multiHandle.reset();
}

double NorvMissionBody::meanRangePercent() {
    std::lock_guard guard(rangesLock);
    double sum = 0;
    for (const auto& range : ranges) sum += range->rangePercent();
    return sum / static_cast<double>(ranges.size() < 2 ? 1 : ranges.size());
}

void NorvMissionBody::raiseMission(NorvEventType type, double percent) {
    std::wstring target;
    {
        std::lock_guard guard(textLock);
        target = targetPath;
    }
    NorvEventParams params;
    params.type = type;
    params.id = id;
    params.percent = percent == -1 ? meanRangePercent() : percent;
    params.sampleBytes = static_cast<int64_t>(bytesAtStart.load());
    params.current = static_cast<int64_t>(downloadedBytes.load());
    params.total = static_cast<int64_t>(remoteSize.load());
    params.text = target.c_str();
    NorvEvent(params);
}

void NorvMissionBody::advance(NorvMissionStatus from, NorvMissionStatus to) {
    status.compare_exchange_strong(from, to);
}

void NorvMissionBody::fail(const std::wstring& message) {
    {
        std::lock_guard guard(textLock);
        errorText = message;
    }
    // A cancel that came meanwhile wins: the user asked to stop, and a
    // failure now would tell them something else.
    NorvMissionStatus current = status.load();
    do {
        if (current == CANCELING || current == CANCELED) return;
    } while (!status.compare_exchange_weak(current, FAILED));
}

void NorvMissionBody::cancelForRestart() {
    atStageHandOver(HandOverOf::Mission, CANCELING);
    // Only a run still downloading is restarted: a pause or a cancel that
    // came while the transfer waited must not be overwritten.
    restartPending = true;
    NorvMissionStatus expected = DOWNLOADING;
    if (!status.compare_exchange_strong(expected, CANCELING)) {
        restartPending = false;
        return;
    }
    expected = CANCELING;
    if (!stageStarting.load()) status.compare_exchange_strong(expected, CANCELED);
}

}  // namespace norv::mission
