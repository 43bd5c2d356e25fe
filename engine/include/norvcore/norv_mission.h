// The exported handle of one download mission: what the queue creates for
// every part and what the launcher polls for status and speed. It owns one
// mission body and relays the body's events to its own listeners, with the
// handle as sender, on the body's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "norvcore/export.h"
#include "norvcore/norv_adapter.h"
#include "norvcore/norv_speed_limits.h"

namespace norv::chunks {
struct Chunk;
struct SeedChunk;
}  // namespace norv::chunks
namespace norv::mission {
class NorvMissionBody;
}
namespace norv::transfer {
class ConnectionPool;
class MirrorBook;
}

class NORVCORE_API NorvMission : public NorvAdapter {
  public:
    NorvMission(int id, const wchar_t* url, const wchar_t* filename, const wchar_t* hash,
                bool main);
    // Destroys the body (waiting for its threads), then removes all listeners.
    ~NorvMission();
    NorvMission(const NorvMission&) = delete;
    NorvMission& operator=(const NorvMission&) = delete;

    // Starts the mission: a fresh body after construction or a cancel, the
    // kept body (and its range files) after a pause. 1 if the body started,
    // 0 when it refused (already running, or failed without a cancel since).
    int start();
    // 1 and PAUSING when the mission is downloading; otherwise 0.
    int pause();
    // Always 1. The body raises MISSION_CANCEL on the caller's thread.
    int cancel();
    int unzip();
    int install();

    // The body's status; NONE without a body. Any thread.
    NorvMissionStatus getStatus() const;
    // Whether a thread of the mission still works: after a cancel, until its
    // stage has ended and its monitor has let go. Any thread.
    bool isWorking() const;
    // Average speed since the last start, e.g. "512.0 KB/s"; "0 KB/s" without a body.
    std::wstring getSpeed() const;
    std::wstring getURL() const { return url; }
    std::wstring getFilename() const { return filename; }
    std::wstring getFilebasename() const { return basename; }
    // Empty before the first start and without a body.
    std::wstring getUnzipDir() const;
    bool isMain() const { return main; }
    // Takes effect at the next start(). Not while the mission runs.
    void setFilename(const std::wstring& newFilename);
    // The part's SHA-256 (hex), checked after its MD5; a mismatch counts as a
    // failed check. Empty (the default): no SHA-256 check. Takes effect at
    // the next start(); not while the mission runs.
    void setSha256(const std::wstring& newSha256) { sha256 = newSha256; }
    // The part's size in bytes as the package names it; -1 (the default):
    // unknown. A server whose size answer differs fails the attempt before a
    // byte is fetched, and no file grows past it. Takes effect at the next
    // start(); not while the mission runs.
    void setSize(int64_t bytes) { size = bytes; }
    // Other URLs of the same bytes (mirrors), in preference order after the
    // URL: the ranges are spread over those that answer, and a range whose
    // server fails or stalls moves to another. Takes effect at the next
    // start(); not while the mission runs.
    void setMirrors(std::vector<std::wstring> urls) { mirrors = std::move(urls); }
    // What the download knows of the mirrors' servers, shared by the missions
    // of one download; the engine's own (a mission without one keeps its
    // own). Takes effect at the next start(); any thread.
    void setMirrorBook(std::shared_ptr<norv::transfer::MirrorBook> book);
    // The open connections the missions of one download hand on to each
    // other; none (the default): the mission's requests open their own and
    // its finished part closes them. Takes effect at the next start(); any
    // thread.
    void setConnectionPool(std::shared_ptr<norv::transfer::ConnectionPool> pool);
    // How fast the mission's ranges may fetch. Takes effect at the next
    // start(); not while the mission runs.
    void setSpeedLimits(const NorvSpeedLimits& newLimits) { limits = newLimits; }
    // The chunks of the archive's chunk index that lie wholly in this part,
    // offsets counted from the part's first byte: each is checked as its
    // bytes arrive and fetched again alone when it does not match. None
    // (the default): the part is checked whole only. Takes effect at the
    // next start(); any thread.
    void setChunks(std::shared_ptr<const std::vector<norv::chunks::Chunk>> partChunks);
    // An earlier version's archive (`seedFile`) and the chunks of this part
    // it holds: the part is assembled from them, each chunk hashed before it
    // is used, and the rest fetched with ranges. None (the default): the
    // part is downloaded whole. Takes effect at the next start(); any thread.
    void setSeed(std::wstring seedFile,
                 std::shared_ptr<const std::vector<norv::chunks::SeedChunk>> seedChunks);
    // Bytes of the part copied from the seed since the last start(); 0
    // without a body. Any thread.
    int64_t getReusedBytes() const;
    // Drops the body (waiting for its threads); the next start() builds a new one.
    void destroy();

  private:
    void OnMissionCancel(void* sender, NorvEventParams params);
    void dropBody();

    int32_t id;
    bool main;
    std::wstring url;
    std::wstring filename;
    std::wstring basename;
    std::wstring hash;
    std::wstring sha256;
    int64_t size = -1;
    NorvSpeedLimits limits;
    std::vector<std::wstring> mirrors;
    std::shared_ptr<norv::transfer::MirrorBook> mirrorBook;
    std::shared_ptr<norv::transfer::ConnectionPool> connectionPool;
    std::shared_ptr<const std::vector<norv::chunks::Chunk>> chunks;
    std::wstring seedFile;
    std::shared_ptr<const std::vector<norv::chunks::SeedChunk>> seed;
    std::atomic<int32_t> handleStatus{NONE};
    // Serialises the commands (start, pause, cancel, unzip, install, destroy),
    // so that none reaches a body that start() is replacing. Listeners the
    // body calls meanwhile may read the mission but not command it.
    std::mutex commandLock;
    // Guards the pointer only: getters read through it while a command swaps
    // the body. Never held while the body runs code that raises events.
    mutable std::mutex bodyLock;
    std::unique_ptr<norv::mission::NorvMissionBody> body;
    bool bodyHooked = false;
};
