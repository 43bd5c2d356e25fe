// The work of a download queue behind its exported handle (NorvQueue): the
// missions, the supervisor and stage threads, the status and the flags they
// share, and the stages. Events are raised on the handle, which is their
// sender; the handle forwards every member to this body.
//
// Threads: the owner's thread calls the operations; the supervisor polls the
// status and starts one stage thread at a time; the missions' threads call
// the mission listeners (and through OnMissionDownloaded the download stage).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/wakeable_sleep.h"
#include "norvcore/norv_adapter.h"
#include "norvcore/norv_mission.h"

namespace norv::chunks {
struct ChunkIndex;
}

namespace norv::queue {

class QueueBody {
  public:
    // `handle` raises the queue's events and outlives the body.
    explicit QueueBody(NorvAdapter& handle) : handle(handle) {}
    ~QueueBody();
    QueueBody(const QueueBody&) = delete;
    QueueBody& operator=(const QueueBody&) = delete;

    // The operations of NorvQueue, with its contracts.
    void init(std::wstring folder, std::wstring name);
    void add(std::wstring url, std::wstring path, std::wstring md5, bool isMain,
             std::wstring sha256, int64_t size, std::vector<std::wstring> mirrors);
    void setArchive(int64_t size, std::wstring sha256);
    void setChunkIndex(std::wstring url, int64_t size, std::wstring sha256, bool vouched);
    void setBaseArchive(std::wstring path);
    void setSpeedLimits(const NorvSpeedLimits& limits);
    void start();
    void stop();
    void go();
    int count() const;
    NorvMission* item(int index) const;
    std::wstring unzipDir() const;
    void changeFolder(std::wstring folder);
    void destroy();
    NorvMissionStatus getStatus() const { return status.load(); }

  private:
    void _go();
    void _run();
    void _runbody();
    void _test();
    void _download();
    void _combine();
    void _unzip();
    // Moves the status from `from` to the stage's `working` status; false when
    // a stop (or anything else) changed it since the stage was chosen.
    bool claimStage(NorvMissionStatus from, NorvMissionStatus working);
    void _combining(int index, int count);
    bool _is_cancel() const;
    // Whether anything of the queue still works: the stage thread, a
    // hand-over from part to part, or a thread of any mission (a cancelled
    // one ending).
    bool working() const;
    void _unraring(const std::wstring& entry, int64_t done, int64_t size);
    void _raiseEvent(NorvEventType type);
    void raiseFail(const wchar_t* error);

    void OnMissionProgress(void* sender, NorvEventParams params);
    void OnMissionDownloaded(void* sender, NorvEventParams params);
    void OnMissionFail(void* sender, NorvEventParams params);
    void OnMissionCancel(void* sender, NorvEventParams params);

    std::wstring archivePath() const;
    // Whether the archive on disk is the one the publisher signed. Only with
    // a signed digest.
    bool isSignedArchive(const std::wstring& archive) const;
    // Fetches the chunk index once and hands each mission its part's
    // chunks; false when the queue failed for it or a stop came.
    bool takeChunkIndex();
    // Gives each part the chunks the base archive holds of it, where they
    // are a tenth of it or more; false when a stop came.
    bool seedParts(const norv::chunks::ChunkIndex& index, const std::vector<int64_t>& sizes);
    // Removes the parts and their range files once the archive holds them.
    void clearParts(const std::vector<std::wstring>& parts);
    // The missions' part files, in part order.
    std::vector<std::wstring> partFiles() const;
    bool enterListener();
    void leaveListener();
    // A queue thread and the flag it raises as its very last step, so that a
    // finished one can be joined without waiting.
    struct QueueThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void startThread(QueueThread& slot, std::function<void()> work);
    // Closes the idle connections of the current Start: its missions fetch
    // no more (every part is there, one failed, or a stop).
    void closeConnections();
    // Moves the slot's thread to the retired ones and joins those that ended.
    // Under threadLock.
    void retireThread(QueueThread& slot);

    std::vector<std::unique_ptr<NorvMission>> missions;
    // Given to every mission; the owner's thread only, before start().
    NorvSpeedLimits speedLimits;
    // Thread handles are joined, never detached: a replaced one waits here
    // until it has ended (joined when the next thread starts) or until the
    // destructor joins it.
    std::mutex threadLock;
    QueueThread stageThread;
    QueueThread supervisorThread;
    std::vector<QueueThread> retired;

    mutable std::mutex textLock;
    std::wstring folder;
    std::wstring name;
    std::wstring baseName;
    // The archive as signed; an empty digest when it was not.
    int64_t signedArchiveSize = -1;
    std::wstring signedArchiveSha256;
    // The chunk index as the package names it, and whether it was fetched
    // (used or dropped) already. Under textLock; the sizes are the parts'
    // as added.
    struct ChunkIndexSource {
        std::wstring url;
        int64_t size = -1;
        std::wstring sha256;
        bool vouched = false;
        bool taken = false;
    } chunkIndexSource;
    std::vector<int64_t> partSizes;
    // An earlier version's archive to update from; empty: none.
    std::wstring baseArchive;
    // The connections the missions of the current Start hand on to each
    // other; closed once no part is left to fetch.
    std::shared_ptr<norv::transfer::ConnectionPool> connections;

    // The supervisor's wait between two looks; whatever moves the status on
    // (a stage that ends, the last mission, a stop) wakes it.
    WakeableSleep nextLook;

    std::atomic<NorvMissionStatus> status{NONE};
    // The working status of the stage that runs (or ran last).
    std::atomic<NorvMissionStatus> stageWorking{NONE};
    std::atomic<bool> supervising{false};
    std::atomic<bool> stageRunning{false};
    std::atomic<bool> downloading{false};
    std::atomic<bool> destroying{false};
    // QUEUE_CANCEL raised since the last start() or stop().
    std::atomic<bool> cancelAnnounced{false};
    // Mission listener calls in progress; destroy() waits for them to leave.
    std::atomic<int32_t> listenerCalls{0};
    // Hand-overs from a finished part to the next under way: the next part's
    // start is work, though neither part's threads count as working then.
    std::atomic<int32_t> partHandOvers{0};
    // The part the download stage of the current Start started last; null
    // before it started one. Only its cancel ends the run.
    std::atomic<const NorvMission*> partUnderWay{nullptr};
    // Serialises mission starts: the stage thread and the missions' threads
    // both run the download stage.
    std::mutex downloadLock;
    int32_t unzipNotifications = 0;

    NorvAdapter& handle;
};

}  // namespace norv::queue
