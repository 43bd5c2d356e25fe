// One byte range of a file, fetched into its own range file ("<target><index>")
// so that an interrupted transfer continues where the file on disk ends.
// Owned by the mission body; libcurl's callbacks run on the body's stage
// thread, while the monitor thread reads the progress counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "chunks/part_chunk_check.h"
#include "transfer/curl_session.h"
#include "transfer/speed_share.h"

namespace norv::transfer {

class RangeTransfer {
  public:
    RangeTransfer(int32_t connectTimeout, int32_t transferTimeout);
    ~RangeTransfer();
    RangeTransfer(const RangeTransfer&) = delete;
    RangeTransfer& operator=(const RangeTransfer&) = delete;

    // Plans range `index` of `count` over a file of `size` bytes, resumes it
    // from an existing range file (deleting one larger than the range), and
    // prepares the request. Without an easy handle (easy() null) the range
    // never runs.
    void setup(const std::string& url, const std::wstring& targetPath, int64_t size, int32_t index,
               int32_t count);

    // Caps the range's transfer (rangeSpeedShare); before it starts.
    // setup() gives it the engine's own cap.
    void capSpeed(const RangeSpeed& speed);
    // Hashes the range's bytes chunk by chunk as they are written; after
    // setup(), before the range starts.
    void watchChunks(std::unique_ptr<chunks::PartChunkCheck::Stream> stream) {
        chunkStream = std::move(stream);
    }
    // The range's first byte in the file, as planned (before resuming).
    int64_t firstByte() const { return plannedStart; }
    // Whether the range still needs bytes: its file did not hold the whole
    // range at setup.
    bool fetches() const { return !completeOnDisk; }

    // (bytes on disk at setup + bytes written since) / planned length × 100;
    // 0 for an empty range. Any thread.
    double rangePercent() const;

    // Whether the range file now holds the whole planned range.
    bool complete() const;

    // Why the range file could not take the bytes (no permission, a full
    // disk); the transfer of the range ended there. Any thread.
    enum class FileFault { None, CannotCreate, CannotWrite };
    FileFault fileFault() const { return fault.load(); }

    // Closes the range file if it is open; safe to call repeatedly.
    void closeFile();
    // Frees the easy handle and closes the file; safe to call twice.
    void release();

    CURL* easy() const { return handle.get(); }
    // The URL the range is fetched from.
    std::string source;
    int32_t index = 0;
    std::wstring fileName;
    std::filesystem::path filePath;
    // Back to 0 when a server that cannot resume makes the range start over.
    std::atomic<int64_t> bytesOnDisk{0};
    std::atomic<int64_t> bytesReceived{0};
    int64_t expectedLength = 0;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    std::atomic<double> percent{0};
    int32_t connectTimeout;
    int32_t transferTimeout;

  private:
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t);
    size_t write(const char* data, size_t length);

    EasyHandle handle;
    std::FILE* file = nullptr;
    std::atomic<FileFault> fault{FileFault::None};
    int64_t fileSize = 0;         // the whole remote file
    int64_t plannedStart = 0;     // the range's first byte, before resuming
    int64_t requestedStart = 0;   // the first byte this run asks for
    bool completeOnDisk = false;  // the range file held the whole range at setup
    std::string contentRange;     // of the latest answer's header block
    std::unique_ptr<chunks::PartChunkCheck::Stream> chunkStream;
    enum class Answer { Unchecked, Accepted, Refused } answer = Answer::Unchecked;
    // Judges the answer from its first data: whether its bytes belong in the
    // range file, starting the file over for a server that cannot resume.
    Answer judgeAnswer();
    char errorText[CURL_ERROR_SIZE] = {};
};

}  // namespace norv::transfer
