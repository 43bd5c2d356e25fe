#include "queue/queue_body.h"

#include <algorithm>
#include <chrono>

#include "core/engine_timing.h"
#include "core/stage_hand_over.h"
#include "files/path_separator.h"
#include "records/queue_record.h"
#include "transfer/connection_pool.h"
#include "transfer/mirror_book.h"

namespace norv::queue {

QueueBody::~QueueBody() { destroy(); }

void QueueBody::init(std::wstring newFolder, std::wstring newName) {
    std::lock_guard guard(textLock);
    folder = std::move(newFolder);
    name = std::move(newName);
    baseName = name.substr(0, name.find(L'.'));
    norv::records::replaceQueueRecord(folder, baseName);
}

void QueueBody::add(std::wstring url, std::wstring path, std::wstring md5, bool isMain,
                    std::wstring sha256, int64_t size, std::vector<std::wstring> mirrors) {
    const int number = static_cast<int>(missions.size()) + 1;
    auto mission =
        std::make_unique<NorvMission>(number, url.c_str(), path.c_str(), md5.c_str(), isMain);
    mission->setSha256(sha256);
    mission->setSize(size);
    partSizes.push_back(size);
    mission->setSpeedLimits(speedLimits);
    mission->setMirrors(std::move(mirrors));
    mission->AddEventListener(MISSION_PROGRESS, [this](void* sender, NorvEventParams params) {
        OnMissionProgress(sender, params);
    });
    mission->AddEventListener(MISSION_DOWNLOADED, [this](void* sender, NorvEventParams params) {
        OnMissionDownloaded(sender, params);
    });
    mission->AddEventListener(MISSION_FAIL, [this](void* sender, NorvEventParams params) {
        OnMissionFail(sender, params);
    });
    mission->AddEventListener(MISSION_CANCEL, [this](void* sender, NorvEventParams params) {
        OnMissionCancel(sender, params);
    });
    missions.push_back(std::move(mission));
}

void QueueBody::setSpeedLimits(const NorvSpeedLimits& limits) {
    speedLimits = limits;
    for (const auto& mission : missions) mission->setSpeedLimits(limits);
}

void QueueBody::setArchive(int64_t size, std::wstring sha256) {
    std::lock_guard guard(textLock);
    signedArchiveSize = size;
    signedArchiveSha256 = std::move(sha256);
}

void QueueBody::setChunkIndex(std::wstring url, int64_t size, std::wstring sha256, bool vouched) {
    std::lock_guard guard(textLock);
    chunkIndexSource = {std::move(url), size, std::move(sha256), vouched, false};
}

void QueueBody::setBaseArchive(std::wstring path) {
    std::lock_guard guard(textLock);
    baseArchive = std::move(path);
}

void QueueBody::start() {
    // A server that failed in an earlier run may serve again.
    const auto book = std::make_shared<norv::transfer::MirrorBook>();
    auto pool = std::make_shared<norv::transfer::ConnectionPool>();
    for (const auto& mission : missions) {
        mission->setMirrorBook(book);
        mission->setConnectionPool(pool);
    }
    {
        std::lock_guard guard(textLock);
        std::swap(connections, pool);
    }
    if (pool) pool->close();  // the earlier Start's
    cancelAnnounced = false;
    partUnderWay = nullptr;
    status = WAITING;
    go();
}

void QueueBody::stop() {
    closeConnections();
    cancelAnnounced = false;
    const NorvMissionStatus was = status.exchange(CANCELING);
    if (was == DOWNLOADING) {
        for (const auto& mission : missions) {
            if (mission->getStatus() != FINISHED) mission->cancel();
        }
    }
    nextLook.wake();
    go();
}

void QueueBody::go() {
    if (destroying.load() || supervising.exchange(true)) return;
    std::lock_guard guard(threadLock);
    if (destroying.load()) {
        supervising = false;
        return;
    }
    startThread(supervisorThread, [this] { _go(); });
}

int QueueBody::count() const { return static_cast<int>(missions.size()); }

NorvMission* QueueBody::item(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return missions[static_cast<size_t>(index)].get();
}

std::wstring QueueBody::unzipDir() const {
    std::lock_guard guard(textLock);
    return folder + files::kPathSeparator + baseName;
}

std::wstring QueueBody::archivePath() const {
    std::lock_guard guard(textLock);
    return folder + files::kPathSeparator + name;
}

std::vector<std::wstring> QueueBody::partFiles() const {
    std::vector<std::wstring> parts;
    for (const auto& mission : missions) parts.push_back(mission->getFilename());
    return parts;
}

void QueueBody::changeFolder(std::wstring newFolder) {
    std::wstring currentName;
    std::wstring oldFolder;
    {
        std::lock_guard guard(textLock);
        currentName = name;
        oldFolder = folder;
    }
    init(newFolder, currentName);
    // A part keeps its place below the download folder (the parts' own folder).
    std::wstring oldPrefix = oldFolder;
    while (!oldPrefix.empty() && files::isPathSeparator(oldPrefix.back())) oldPrefix.pop_back();
    oldPrefix += files::kPathSeparator;
    for (const auto& mission : missions) {
        const std::wstring path = mission->getFilename();
        mission->setFilename(newFolder + files::kPathSeparator +
                             (!oldFolder.empty() && path.starts_with(oldPrefix)
                                  ? path.substr(oldPrefix.size())
                                  : mission->getFilebasename()));
    }
}

void QueueBody::destroy() {
    destroying = true;
    status = CANCELING;
    // Listener calls already under way finish first; new ones return at once.
    while (listenerCalls.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // go() and _run() start no thread while destroying; a thread started just
    // before is caught by the next round.
    while (true) {
        std::vector<QueueThread> threads;
        {
            std::lock_guard guard(threadLock);
            threads.swap(retired);
            for (auto* slot : {&supervisorThread, &stageThread})
                if (slot->thread.joinable()) threads.push_back(std::move(*slot));
        }
        if (threads.empty()) break;
        for (auto& finished : threads) finished.thread.join();
    }

    for (const auto& mission : missions) {
        for (auto type : {MISSION_PROGRESS, MISSION_DOWNLOADED, MISSION_FAIL, MISSION_CANCEL})
            mission->RemoveEventListener(type);
    }
    missions.clear();
    supervising = false;
    stageRunning = false;
    downloading = false;
    destroying = false;
}

void QueueBody::startThread(QueueThread& slot, std::function<void()> work) {
    retireThread(slot);
    slot.ended = std::make_shared<std::atomic<bool>>(false);
    slot.thread = std::thread([work = std::move(work), ended = slot.ended] {
        work();
        *ended = true;
    });
}

void QueueBody::retireThread(QueueThread& slot) {
    std::erase_if(retired, [](QueueThread& finished) {
        if (!finished.ended->load()) return false;
        finished.thread.join();  // it has returned from its work: at once
        return true;
    });
    if (slot.thread.joinable()) retired.push_back(std::move(slot));
}

bool QueueBody::enterListener() {
    ++listenerCalls;
    if (!destroying.load()) return true;
    --listenerCalls;
    return false;
}

void QueueBody::leaveListener() { --listenerCalls; }

void QueueBody::_raiseEvent(NorvEventType type) {
    NorvEventParams params;
    params.type = type;
    handle.Raise(params);
}

void QueueBody::raiseFail(const wchar_t* error) {
    NorvEventParams params;
    params.type = QUEUE_FAIL;
    params.error = error;
    handle.Raise(params);
}

void QueueBody::_go() {
    auto delay = norv::millis(norv::engineTiming().queuePollMs);
    bool canceled = false;
    bool unzipped = false;
    while (!destroying.load()) {
        const NorvMissionStatus current = status.load();
        if (current == UNZIPPED) {
            unzipped = true;
            break;
        }
        if (current == CANCELED) {
            canceled = true;
            break;
        }
        switch (current) {
            case WAITING:
                _raiseEvent(QUEUE_TEST_BEGIN);
                _run();
                break;
            case TESTED:
                _raiseEvent(QUEUE_TEST_END);
                _run();
                _raiseEvent(QUEUE_DOWNLOAD_BEGIN);
                break;
            case DOWNLOADED:
                _raiseEvent(QUEUE_DOWNLOAD_END);
                _run();
                _raiseEvent(QUEUE_COMBINE_BEGIN);
                break;
            case COMBINED:
                _raiseEvent(QUEUE_COMBINE_END);
                _run();
                _raiseEvent(QUEUE_UNZIP_BEGIN);
                break;
            case CANCELING: {
                // A stop is over once nothing of the queue works any more: the
                // stage thread has ended, no part is handing over to the next,
                // and every mission's threads have ended too. Only then may a
                // Start begin again. The stage wakes this loop as it ends;
                // missions ending a cancel are looked at each poll.
                downloading = false;
                norv::atStageHandOver(norv::HandOverOf::Queue, CANCELED);
                if (!working()) {
                    NorvMissionStatus expected = CANCELING;
                    status.compare_exchange_strong(expected, CANCELED);
                    continue;
                }
                delay = norv::millis(norv::engineTiming().queueStagePollMs);
                break;
            }
            default:
                break;
        }
        nextLook.sleepFor(delay);
    }
    supervising = false;
    // The last events come after the supervisor has let go, so that a start()
    // from their listeners starts a supervisor of its own.
    if (unzipped) _raiseEvent(QUEUE_UNZIP_END);
    if (canceled && !destroying.load()) {
        // The supervisor that go() starts at the end of stop() may find the
        // cancellation announced already by the one it woke: one per stop.
        if (!cancelAnnounced.exchange(true)) _raiseEvent(QUEUE_CANCEL);
    }
    // A start() or stop() that came while this loop was ending found it still
    // supervising; someone must still carry it out.
    const NorvMissionStatus last = status.load();
    if (last == WAITING || last == TESTED || last == DOWNLOADED || last == COMBINED ||
        last == CANCELING)
        go();
}

bool QueueBody::working() const {
    // The hand-over is looked at before the missions: one that ends has
    // started its part (whose monitor then counts) before it stops counting.
    if (stageRunning.load() || partHandOvers.load() > 0) return true;
    return std::any_of(missions.begin(), missions.end(),
                       [](const auto& mission) { return mission->isWorking(); });
}

void QueueBody::_run() {
    if (stageRunning.load()) return;
    const NorvMissionStatus current = status.load();
    if (current != WAITING && current != TESTED && current != DOWNLOADED && current != COMBINED)
        return;
    std::lock_guard guard(threadLock);
    if (destroying.load()) return;
    // The previous stage has finished its work; its thread is at most raising
    // its last event.
    stageRunning = true;
    startThread(stageThread, [this] { _runbody(); });
}

void QueueBody::_runbody() {
    _raiseEvent(QUEUE_THREAD_ENTER);
    switch (status.load()) {
        case WAITING:
            _test();
            break;
        case TESTED:
            _download();
            break;
        case DOWNLOADED:
            _combine();
            break;
        case COMBINED:
            _unzip();
            break;
        default:
            break;
    }
    _raiseEvent(QUEUE_THREAD_EXIT);
    stageRunning = false;
    nextLook.wake();
}

void QueueBody::OnMissionProgress(void*, NorvEventParams params) {
    if (!enterListener()) return;
    int finished = 0;
    for (const auto& mission : missions)
        if (mission->getStatus() == FINISHED) ++finished;
    if (finished == count()) {
        NorvMissionStatus expected = DOWNLOADING;
        if (status.compare_exchange_strong(expected, DOWNLOADED)) {
            downloading = false;
            nextLook.wake();
        }
    } else {
        params.type = QUEUE_PROGRESS;
        handle.Raise(params);
    }
    leaveListener();
}

void QueueBody::OnMissionDownloaded(void*, NorvEventParams) {
    if (!enterListener()) return;
    // Counted before the status is looked at: a stop the look misses finds
    // the hand-over counted and waits for the part it starts.
    ++partHandOvers;
    const NorvMissionStatus current = status.load();
    if (current != CANCELING && current != CANCELED) _download();
    --partHandOvers;
    nextLook.wake();
    leaveListener();
}

void QueueBody::OnMissionFail(void*, NorvEventParams params) {
    if (!enterListener()) return;
    closeConnections();
    params.type = QUEUE_FAIL;
    handle.Raise(params);
    leaveListener();
}

void QueueBody::closeConnections() {
    std::shared_ptr<norv::transfer::ConnectionPool> pool;
    {
        std::lock_guard guard(textLock);
        pool = connections;
    }
    if (pool) pool->close();
}

void QueueBody::OnMissionCancel(void* sender, NorvEventParams) {
    if (!enterListener()) return;
    // Only a cancellation of this run counts: the late MISSION_CANCEL of a
    // mission stopped earlier must not end a run started since, whether it
    // comes before this run started the mission again (it is not the part
    // under way) or after (its new body is neither CANCELING nor CANCELED).
    const auto* mission = static_cast<const NorvMission*>(sender);
    const NorvMissionStatus state = mission->getStatus();
    if (mission == partUnderWay.load() && (state == CANCELING || state == CANCELED)) {
        NorvMissionStatus expected = DOWNLOADING;
        status.compare_exchange_strong(expected, CANCELING);
        downloading = false;
        nextLook.wake();
    }
    leaveListener();
}

}  // namespace norv::queue
