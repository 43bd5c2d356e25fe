/*
 * Fetches one planned range into its own file. setup() plans the bytes, resumes from the file's
 * size and configures the easy handle. The header callback records each answer's Content-Range;
 * the write callback judges the answer once at its first data, then appends the bytes, feeds the
 * chunk check and counts them. The counters are atomics because the monitor thread reads them.
 */
#include "transfer/range_transfer.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/engine_timing.h"
#include "files/file_stream.h"
#include "files/native_path.h"
#include "text/utf8.h"
#include "transfer/range_answer.h"

namespace norv::transfer {

RangeTransfer::RangeTransfer(int32_t connectTimeout, int32_t transferTimeout)
    : connectTimeout(connectTimeout), transferTimeout(transferTimeout) {}

RangeTransfer::~RangeTransfer() { release(); }

void RangeTransfer::setup(const std::string& url, const std::wstring& targetPath, int64_t size,
                          int32_t rangeIndex, int32_t count) {
    source = url;
    index = rangeIndex;
    fileSize = size;
    // The last range also takes the remainder: 10 bytes in 3 ranges gives 0-2, 3-5 and 6-9.
    const int64_t chunk = count > 0 ? size / count : size;
    rangeStart = static_cast<int64_t>(index) * chunk;
    rangeEnd = index == count - 1 ? size - 1 : rangeStart + chunk - 1;
    expectedLength = rangeEnd - rangeStart + 1;
    plannedStart = rangeStart;
    // The range file name is the target path with the index appended, so "f.bin" and index 2 give
    // "f.bin2".
    fileName = targetPath + std::to_wstring(index);
    filePath = files::nativePath(fileName);

    bytesReceived = 0;
    bytesOnDisk = 0;
    std::error_code error;
    const std::filesystem::path& path = filePath;
    if (std::filesystem::is_regular_file(path, error)) {
        const auto size = std::filesystem::file_size(path, error);
        bytesOnDisk = error ? 0 : static_cast<int64_t>(size);
        if (bytesOnDisk == expectedLength) {
            // Complete: one byte is still asked for, and accepted unwritten.
            rangeStart = rangeEnd;
            completeOnDisk = true;
        } else if (bytesOnDisk < expectedLength) {
            // A partial file is kept and the request starts after its bytes: 40 of 100 bytes on
            // disk moves the start from 300 to 340.
            rangeStart += bytesOnDisk.load();
        } else {
            // A file longer than the range cannot belong to it, so it is removed and the range
            // starts from its planned first byte.
            std::filesystem::remove(path, error);
            bytesOnDisk = 0;
        }
    }
    // judgeAnswer compares the answer's first byte with this value, not with the planned start.
    requestedStart = rangeStart;

    handle = newEasy();
    if (!handle) return;
    CURL* easy = handle.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    applyRequestDefaults(easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(transferTimeout));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RangeTransfer::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &RangeTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &RangeTransfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    const std::string range = std::to_string(rangeStart) + "-" + std::to_string(rangeEnd);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    // The engine's own cap applies until capSpeed is called again.
    capSpeed(rangeSpeedShare({}, 1, engineTiming().rangeSpeedCap.load()));
}

void RangeTransfer::capSpeed(const RangeSpeed& speed) {
    if (!handle) return;
    curl_easy_setopt(handle.get(), CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(speed.cap));
    // Set every time: a cap set later must not keep the buffer of an earlier one.
    curl_easy_setopt(
        handle.get(), CURLOPT_BUFFERSIZE,
        static_cast<long>(speed.readBuffer > 0 ? speed.readBuffer : CURL_MAX_WRITE_SIZE));
}

double RangeTransfer::rangePercent() const {
    if (expectedLength <= 0) return 0;
    return static_cast<double>(bytesOnDisk.load() + bytesReceived.load()) /
           static_cast<double>(expectedLength) * 100.0;
}

bool RangeTransfer::complete() const {
    // The bytes on disk and the bytes written this run together count; a restart resets both.
    return bytesOnDisk.load() + bytesReceived.load() >= expectedLength;
}

void RangeTransfer::closeFile() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

void RangeTransfer::release() {
    handle.reset();
    closeFile();
}

RangeTransfer::Answer RangeTransfer::judgeAnswer() {
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // onHeader clears the status line's Content-Range at each new answer, so only the latest
    // answer is judged.
    const RangeRequest asked{requestedStart, rangeEnd, fileSize};
    if (answerCarriesRange(status, contentRange, asked)) return Answer::Accepted;
    // A complete range loses nothing by a refused answer.
    if (completeOnDisk || !answerRestartsRange(status, plannedStart, asked)) return Answer::Refused;
    // For a restart, the file is reopened truncated and both counters go back to 0, so the
    // whole-file answer is written from byte 0.
    closeFile();
    file = files::openFileStream(filePath, "wb");
    if (!file) {
        fault = FileFault::CannotCreate;
        return Answer::Refused;
    }
    bytesOnDisk = 0;
    bytesReceived = 0;
    return Answer::Accepted;
}

size_t RangeTransfer::write(const char* data, size_t length) {
    // The answer is judged once, at its first data, when its headers are complete; onHeader sets
    // it back to Unchecked for each new answer.
    if (answer == Answer::Unchecked) answer = judgeAnswer();
    // Writing nothing ends this transfer: the range stays short and resumes later.
    if (answer == Answer::Refused) return 0;
    if (!file) {
        file = files::openFileStream(filePath, "ab");
        if (!file) {
            fault = FileFault::CannotCreate;
            return 0;
        }
    }
    // Anything longer than that one byte ends the transfer by returning 0.
    if (completeOnDisk) return length <= 1 ? length : 0;

    // Only what fits in the range is written: with 100 expected, 90 on disk and 20 delivered, room
    // is 10, so 10 are written.
    const int64_t room = expectedLength - bytesOnDisk.load() - bytesReceived.load();
    const size_t take =
        static_cast<size_t>(std::clamp<int64_t>(room, 0, static_cast<int64_t>(length)));
    const size_t written = take > 0 ? std::fwrite(data, 1, take, file) : 0;
    if (written < take) fault = FileFault::CannotWrite;
    // The chunk check is given the file offset of these bytes: the planned start plus every byte
    // already held.
    if (chunkStream)
        chunkStream->feed(
            static_cast<uint64_t>(plannedStart + bytesOnDisk.load() + bytesReceived.load()), data,
            written);
    bytesReceived += static_cast<int64_t>(written);
    // Fewer bytes than delivered (a full disk, or more data than the range
    // holds) make libcurl end the transfer.
    return written;
}

size_t RangeTransfer::onWrite(char* data, size_t size, size_t count, void* self) {
    return static_cast<RangeTransfer*>(self)->write(data, size * count);
}

size_t RangeTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* range = static_cast<RangeTransfer*>(self);
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "content-range:";
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect, or a final one after 1xx).
        range->contentRange.clear();
        range->answer = Answer::Unchecked;
    } else if (line.size() > name.size() &&
               strncasecmp(line.data(), name.data(), name.size()) == 0) {
        // The header value is kept untrimmed; answerCarriesRange trims it.
        range->contentRange = std::string(line.substr(name.size()));
    }
    // Returning the full length keeps libcurl going; any other count would abort the transfer.
    return size * count;
}

int RangeTransfer::onProgress(void* self, curl_off_t total, curl_off_t done, curl_off_t,
                              curl_off_t) {
    auto* range = static_cast<RangeTransfer*>(self);
    // Once percent has reached 100, later progress reports do not lower it; a report with no known
    // total gives 0.
    if (range->percent.load() < 100) {
        range->percent =
            total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0;
    }
    // Returning 0 lets the transfer go on, so this callback never aborts it.
    return 0;
}

}  // namespace norv::transfer
