// The download queue: turns an ordered list of part URLs into one extracted
// package folder. It tests what is already on disk, downloads the parts one
// mission at a time, joins them into the archive and extracts it, raising a
// queue event for every step (with the queue as sender).
//
// Threads: the owner calls every member from one thread. A supervisor thread
// polls the status and starts one stage thread at a time; the missions'
// threads call the queue's mission listeners. Listeners registered on the
// queue run on those engine threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "norvcore/export.h"
#include "norvcore/norv_adapter.h"
#include "norvcore/norv_failure_texts.h"
#include "norvcore/norv_mission.h"

namespace norv {
class WakeableSleep;
}

class NORVCORE_API NorvQueue : public NorvAdapter {
  public:
    NorvQueue();
    // Stops every thread of the queue and waits for them, so that none touches
    // the queue afterwards; no listener of the queue is called meanwhile.
    ~NorvQueue();
    NorvQueue(const NorvQueue&) = delete;
    NorvQueue& operator=(const NorvQueue&) = delete;

    // Sets the download folder and the archive's file name, and loads (or
    // creates, with its folder) the record file "<folder>/<baseName>.xml".
    void init(std::wstring folder, std::wstring name);
    // Appends a mission numbered count() + 1. Before start() only. A
    // non-empty `sha256` is checked after the MD5 (NorvMission::setSha256).
    void add(std::wstring url, std::wstring path, std::wstring md5, bool isMain,
             std::wstring sha256 = L"");
    void start();
    // Cancels the unfinished missions (range files stay) and makes the
    // supervisor raise QUEUE_CANCEL.
    void stop();
    void go();
    int count() const;
    // The mission at a 0-based index, or null outside 0..count()-1. Owned by the queue.
    NorvMission* item(int index) const;
    // "<folder>/<baseName>".
    std::wstring unzipDir() const;
    // Re-initialises for another folder and points every mission's file there.
    // Moves no file. Not while the queue runs.
    void changeFolder(std::wstring folder);
    // Stops and joins every thread of the queue and destroys the missions.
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
    void _unraring(const std::wstring& entry, int64_t done, int64_t size);
    void _raiseEvent(NorvEventType type);
    void raiseFail(const wchar_t* error);

    void OnMissionProgress(void* sender, NorvEventParams params);
    void OnMissionDownloaded(void* sender, NorvEventParams params);
    void OnMissionFail(void* sender, NorvEventParams params);
    void OnMissionCancel(void* sender, NorvEventParams params);
    void OnThreadExit(void* sender, NorvEventParams params);

    std::wstring archivePath() const;
    bool enterListener();
    void leaveListener();
    // A queue thread and the flag it raises as its very last step, so that a
    // finished one can be joined without waiting.
    struct QueueThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void startThread(QueueThread& slot, std::function<void()> work);
    // Moves the slot's thread to the retired ones and joins those that ended.
    // Under threadLock.
    void retireThread(QueueThread& slot);

    std::vector<std::unique_ptr<NorvMission>> missions;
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

    // The supervisor's wait between two looks; whatever moves the status on
    // (a stage that ends, the last mission, a stop) wakes it.
    std::unique_ptr<norv::WakeableSleep> nextLook;

    std::atomic<NorvMissionStatus> status{NONE};
    std::atomic<bool> supervising{false};
    std::atomic<bool> stageRunning{false};
    std::atomic<bool> downloading{false};
    std::atomic<bool> destroying{false};
    // Mission listener calls in progress; destroy() waits for them to leave.
    std::atomic<int32_t> listenerCalls{0};
    // Serialises mission starts: the stage thread and the missions' threads
    // both run the download stage.
    std::mutex downloadLock;
    int32_t unzipNotifications = 0;
};
