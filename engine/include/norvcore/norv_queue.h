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

#include <memory>
#include <string>
#include <vector>

#include "norvcore/export.h"
#include "norvcore/norv_adapter.h"
#include "norvcore/norv_failure_texts.h"
#include "norvcore/norv_mission.h"
#include "norvcore/norv_speed_limits.h"

namespace norv::queue {
class QueueBody;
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
    // non-empty `sha256` is checked after the MD5 (NorvMission::setSha256);
    // a `size` of 0 or more is the part's size (NorvMission::setSize);
    // `mirrors` are other URLs of the part (NorvMission::setMirrors). What
    // one part's mission learns of the mirrors' servers, the next ones use,
    // from start() to the end of that run.
    void add(std::wstring url, std::wstring path, std::wstring md5, bool isMain,
             std::wstring sha256 = L"", int64_t size = -1, std::vector<std::wstring> mirrors = {});
    // The joined archive's size and SHA-256 (hex), as the publisher signed
    // them. With them, an archive already in the download folder is used only
    // when it matches both; one that does not is removed and the parts are
    // fetched again. Without them (the default, an empty `sha256`), an archive
    // on disk is judged by the parts' sizes that the server answers. Before
    // start() only.
    void setArchive(int64_t size, std::wstring sha256);
    // The archive's chunk index: its URL, size and SHA-256 (hex). The first
    // Start fetches it before any part (and keeps it); with it, every part's
    // bytes are checked chunk by chunk as they arrive and a chunk that does
    // not match is fetched again alone. It is used only when its digest
    // matches and its chunks make up the parts as the package sizes them
    // (every part added with a size). `vouched` (a signed package's index):
    // one that does not match fails the queue (NORV_ERROR_CHUNK_INDEX)
    // before a part is fetched; otherwise the download goes on without it,
    // as it does when the index cannot be fetched. Before start() only.
    void setChunkIndex(std::wstring url, int64_t size, std::wstring sha256, bool vouched);
    // An earlier version's archive to update from (a file that is not this
    // queue's archive): with a chunk index, each part that finds a tenth of
    // its bytes or more among the file's chunks is assembled from them
    // (each hashed before it is used) and only the rest is fetched. The file
    // is removed once the new archive has been joined from parts that passed
    // every check; until then it is only read. Before start() only.
    void setBaseArchive(std::wstring path);
    // Bytes of the parts copied from the base archive in this run. Any thread.
    int64_t bytesReused() const;
    // How fast the missions may fetch: every mission added, before or after
    // this call, gets these limits. Before start() only.
    void setSpeedLimits(const NorvSpeedLimits& limits);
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
    // Opens the file at `path` for reading and running, when it is a file
    // that this queue's extraction wrote (in this run or, for a rar entry
    // skipped on resuming, an earlier one) and it has not been replaced or
    // changed since: same device and inode, size and times. Returns its file
    // descriptor, which the caller owns and closes, or -1 when the file is
    // another (or a link, or gone). Owner's thread.
    int openExtractedFile(const std::wstring& path) const;
    // Re-initialises for another folder and points every mission's file there.
    // Moves no file. Not while the queue runs.
    void changeFolder(std::wstring folder);
    // Stops and joins every thread of the queue and destroys the missions.
    void destroy();

    // The queue's status. Any thread.
    NorvMissionStatus getStatus() const;

  private:
    // The missions, the threads, their locks and shared words, and the stages.
    std::unique_ptr<norv::queue::QueueBody> body;
};
