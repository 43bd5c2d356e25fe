// The work of one mission: fetch one remote file into one target path over
// parallel byte ranges, join the range files, verify the MD5 and retry or
// fail. A monitor thread polls the status, raises the mission's events and
// starts the next stage; one stage thread at a time does the work.
//
// Threads: the handle's caller (launch, pause, cancel, reads), the monitor,
// the stage thread (libcurl callbacks run there). Shared words are atomic;
// the range list and the texts are guarded by their own locks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/wakeable_sleep.h"
#include "norvcore/norv_adapter.h"
#include "norvcore/norv_failure_texts.h"
#include "norvcore/norv_speed_limits.h"

namespace norv::chunks {
struct Chunk;
struct SeedChunk;
class PartChunkCheck;
}  // namespace norv::chunks

namespace norv::transfer {
class ConnectionPool;
class MirrorBook;
class MultiTransfer;
class RangeTransfer;
}  // namespace norv::transfer

namespace norv::mission {

class NorvMissionBody : public NorvAdapter {
  public:
    explicit NorvMissionBody(int32_t id);
    // Cancels a running mission, waits for every thread of the body and
    // releases the transfers.
    ~NorvMissionBody();

    // 1 if the mission started, 0 if refused (a monitor still runs, or the
    // status is neither NONE nor PAUSED). A non-empty `expectedSha256` is
    // checked after the MD5, and a mismatch counts as a failed check. An
    // `expectedSize` of 0 or more is the part's size: a size answer that
    // differs counts as a failed check too, before any range is fetched.
    int32_t launch(const std::wstring& url, const std::wstring& targetPath,
                   const std::wstring& expectedHash, const std::wstring& expectedSha256 = L"",
                   int64_t expectedSize = -1);
    // The limits of the ranges that the next plan makes. Any thread.
    void setSpeedLimits(const NorvSpeedLimits& limits) {
        rangeCapLimit = limits.rangeCap;
        maxSpeedLimit = limits.maxSpeed;
    }
    // Other URLs of the same file, in preference order after the launch's
    // URL, and what the download knows of their servers; before launch().
    // Without mirrors the book is never asked.
    void setMirrors(std::vector<std::wstring> urls, std::shared_ptr<transfer::MirrorBook> book);
    // The connections the download's missions hand on to each other; none
    // (the default): the body's requests open their own and a finished part
    // closes them. Before launch().
    void shareConnections(std::shared_ptr<transfer::ConnectionPool> pool);
    // The chunks of the archive's index that lie wholly in this part
    // (NorvMission::setChunks); none: the part is checked whole only.
    // Before launch().
    void setChunks(std::shared_ptr<const std::vector<chunks::Chunk>> partChunks);
    // An earlier version's archive and the chunks of this part it holds
    // (NorvMission::setSeed); the part is then assembled from it and the
    // rest fetched with ranges. None: downloaded whole. Before launch().
    void setSeed(std::wstring seedFile, std::shared_ptr<const std::vector<chunks::SeedChunk>> chunks);
    // Bytes of the part copied from the seed, and fetched for it, by the
    // assemblies of this body. Any thread.
    int64_t bytesReused() const { return reusedBytes.load(); }
    int64_t bytesFetchedBesideSeed() const { return seedFetchedBytes.load(); }
    // 1 and PAUSING when DOWNLOADING; otherwise 0 and nothing changes.
    int32_t pause();
    // CANCELING, then CANCELED at once (raising MISSION_CANCEL on the caller's
    // thread) unless a stage thread is being started; a transfer waiting for
    // data is woken. A FINISHED mission stays FINISHED. No restart after a
    // stall follows a cancel.
    void cancel();
    // Whether the monitor or a stage thread still works. Any thread.
    bool isWorking() const {
        return monitorRunning.load() || stageActive.load() || stageStarting.load();
    }
    // Only from FINISHED / UNZIPPED; 1 when started, else 0.
    int32_t beginUnzip();
    int32_t beginInstall();

    NorvMissionStatus getStatus() const { return status.load(); }
    std::wstring getUnzipDir() const;
    // Average speed since the last launch, e.g. "1.5 MB/s"; "0 KB/s" at first.
    std::wstring speedText() const;

    static constexpr int32_t maxConnections = 10;
    // Removes the range files numbered `from` and up of the part file `target`.
    // Range file names are the part's name and a number, so they can be the
    // names of other parts of the package ("pkg.part1" + "0"): only call this
    // where no such part can be on disk.
    static void removeRangeFiles(const std::wstring& target, int32_t from);
    static constexpr int32_t connectTimeout = 30;
    static constexpr int32_t transferTimeout = 3600;
    static constexpr int32_t maxRetries = 5;
    // Consecutive short transfer runs that added nothing (or less than the
    // speed floor over their time) before giving up.
    static constexpr int32_t maxRunsWithoutProgress = 5;
    // Bytes per second that a transfer run must bring, over every stall
    // window and over the whole run, to count as moving: a server that sends
    // a byte now and then would otherwise hold the mission for hours.
    static constexpr int64_t kSpeedFloor = NorvSpeedLimits::kMinimumRate;
    // Requests for one bad chunk in a transfer run before the part is left
    // to its check, each to the next source where there are several.
    static constexpr int32_t kChunkTries = 3;

  private:
    enum class Stage { Access, Plan, Transfer, Join, Clear, Check, DropTarget, Extract };

    // The launch's checks: no monitor, not starting a stage, NONE or PAUSED,
    // not being destroyed.
    bool mayLaunch() const;
    // The restart after a stalled run, with the texts of the last launch.
    int32_t relaunch();
    // Claims the restart of a run that ended for one (NONE); false when a
    // cancel came first.
    bool claimRestart();
    // Starts a run; the caller holds launchLock and has checked mayLaunch().
    int32_t launchRun(bool restart);
    void startMonitor();
    void monitor(std::atomic<bool>& ended);
    void endMonitor();
    bool monitorCycle(NorvMissionStatus current);
    void startStage(Stage stage, NorvMissionStatus from, NorvMissionStatus working, bool notify);
    void runStage(Stage stage, bool notify);
    void onOwnEvent(NorvEventParams params);
    void waitForStage();
    void releaseTransfers();
    void raiseMission(NorvEventType type, double percent);
    double meanRangePercent();
    // Sets `to` only while the status still is `from`, so that a pause or a
    // cancel that arrived during a stage wins.
    void advance(NorvMissionStatus from, NorvMissionStatus to);
    void fail(const std::wstring& message);
    // Counts a failed check of the part; false (and the mission failed with
    // `lastError`) when no retry is left.
    bool retryAfterFailedCheck(const wchar_t* lastError);
    // Removes the part file, and its record, which vouched for that file only.
    void removeTarget(const std::wstring& target);
    void cancelForRestart();
    static const wchar_t* rangeFileError(const std::vector<transfer::RangeTransfer*>& run);
    static void dropRangeFilesOfALargerPlan(const std::wstring& target, int32_t count);
    // Whether the free space of the target's file system holds what a part
    // of `size` bytes still needs beside its range files on disk.
    static bool roomOnDiskFor(const std::wstring& target, int64_t size);
    bool noteRunEnded();
    static double minimumBytesIn(std::chrono::steady_clock::duration time);
    // The launch's URL and the mirrors, UTF-8; under textLock.
    std::vector<std::string> allSources() const;
    // The size of the file as the sources in good standing answer it; those
    // that answer it become the sources of the next plan, the others are
    // noted as failed.
    double askSources(const std::vector<std::string>& sources, int64_t expected);
    // How many ranges to fetch the part of `size` bytes from `source` over:
    // no more than ranges of the smallest size fill, probed (that many) on
    // `multi` unless they are fewer than two or the source's server honoured
    // as many for an earlier part of the run.
    int32_t rangesFrom(const std::string& source, int64_t size, transfer::MultiTransfer& multi);
    // Moves the range in `slot` of the run to another source (`to`, where
    // it is in good standing) after its own failed, stalled or fell far
    // behind; false (and nothing changed) when no other one is in good
    // standing.
    bool moveRange(size_t slot, std::vector<transfer::RangeTransfer*>& run,
                   transfer::MultiTransfer& multi, const std::string& to = {});
    // Tells the mirror book how the part's check went for the sources whose
    // bytes it held, and forgets them.
    void noteCheckOfSources(bool passed);
    // Notes the source of the bytes this run brought to the range's file.
    void noteBytesFrom(const transfer::RangeTransfer& range);
    bool stopRequested() const;
    // Judges the chunks that no range hashed whole from the range files,
    // and fetches each bad one again alone; false when a stop came
    // meanwhile. Chunks still bad after their tries are left to the
    // part's check.
    bool repairChunks(const std::vector<transfer::RangeTransfer*>& run);
    // Assembles the part from the seed (plan stage, under TESTING); false
    // when there is no seed or a range of the rest cannot be had whole, and
    // the part is to be downloaded by ranges.
    bool assembleFromSeed(const std::wstring& target, int64_t size);

    // The stages.
    void accessStage();
    void planStage();
    void transferStage();
    void joinStage();
    void clearStage();
    void checkStage();
    void dropTargetStage();
    void extractStage();

    const int32_t id;
    std::atomic<int32_t> retryCount{0};
    std::atomic<int32_t> runsWithoutProgress{0};
    // When the current cycle of runs began (steady clock ticks): the launch,
    // or the end of the run before a restart.
    std::atomic<int64_t> cycleStart{0};
    // The number of ranges of the last plan of this body; 0 before the first.
    std::atomic<int32_t> plannedRanges{0};

    // Makes a launch's checks and its start one step (the handle's caller and
    // the restart after a stall may both launch), and a restart's claim one
    // step with a cancel's mark.
    std::mutex launchLock;
    mutable std::mutex textLock;
    std::wstring url;
    std::wstring targetPath;
    std::wstring unzipDir;
    std::wstring expectedHash;
    std::wstring expectedSha256;
    std::wstring errorText;
    std::atomic<int64_t> expectedSize{-1};
    // The part's digests as this run's join took them from the range files;
    // empty unless the part holds exactly those files' bytes. Under textLock.
    struct PartDigests {
        std::string md5;
        std::string sha256;  // empty when no SHA-256 is expected
    };
    PartDigests joinDigests;
    // The eight below under textLock too.
    std::vector<std::wstring> mirrors;
    std::shared_ptr<transfer::MirrorBook> mirrorBook;
    std::shared_ptr<transfer::ConnectionPool> connections;
    std::shared_ptr<const std::vector<chunks::Chunk>> partChunks;
    std::wstring seedPath;
    std::shared_ptr<const std::vector<chunks::SeedChunk>> seedChunks;
    // Of the sources, those that answered the size last asked for; the
    // plan spreads the ranges over them.
    std::vector<std::string> answeringSources;
    // The sources whose bytes went into the part since its last check.
    std::set<std::string> bytesFrom;
    // Each range's speed in the current run (transfer::RangeSpeed).
    std::atomic<int64_t> runSpeedCap{0};
    std::atomic<int64_t> runReadBuffer{0};
    std::atomic<int64_t> rangeCapLimit{-1};
    std::atomic<int64_t> maxSpeedLimit{0};
    NorvSpeedLimits speedLimits() const { return {rangeCapLimit.load(), maxSpeedLimit.load()}; }
    // The part file was complete on disk when this run planned its ranges: no
    // byte of it came over the network in this run, so its record may spare
    // the hash. Bytes fetched in a run are always hashed.
    std::atomic<bool> targetFromEarlierRun{false};
    std::atomic<int64_t> reusedBytes{0};
    std::atomic<int64_t> seedFetchedBytes{0};

    std::atomic<double> remoteSize{0};
    std::atomic<double> downloadedBytes{0};
    std::atomic<double> bytesAtStart{0};
    std::atomic<int64_t> startTime{0};
    std::atomic<NorvMissionStatus> status{NONE};
    std::atomic<bool> monitorRunning{false};
    std::atomic<bool> stageStarting{false};
    // From the start of a stage thread to its very end.
    std::atomic<bool> stageActive{false};
    std::atomic<bool> restartPending{false};
    // Set by cancel(), under launchLock: the body is never restarted or
    // launched again after it.
    std::atomic<bool> cancelRequested{false};

    // The monitor and stage threads are joined, never detached. A new monitor
    // may start while the previous one is still raising its last event (a
    // listener may even start it from there), so the previous one is retired
    // and joined once it has ended, or by the destructor.
    struct MonitorThread {
        std::thread thread;
        std::unique_ptr<std::atomic<bool>> ended;
    };
    std::mutex threadLock;
    MonitorThread monitorThread;
    std::vector<MonitorThread> retiredMonitors;
    std::thread stageThread;

    // The monitor's wait between two looks; a stage that ends wakes it.
    WakeableSleep nextLook;

    // Wakes the restart delay early when the body is being destroyed.
    mutable std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;

    // The current transfer run; replaced by the plan stage while the monitor
    // reads the ranges' progress.
    std::mutex rangesLock;
    std::unique_ptr<transfer::MultiTransfer> multiHandle;
    std::vector<std::unique_ptr<transfer::RangeTransfer>> ranges;
    // The run's chunks and how they fared; null without chunks.
    std::shared_ptr<chunks::PartChunkCheck> chunkCheck;
};

}  // namespace norv::mission
