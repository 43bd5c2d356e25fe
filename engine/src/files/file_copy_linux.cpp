#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/file_copy.h"

namespace norv::files {

namespace {

constexpr size_t kCopyBlock = 65536;

bool writeAll(int out, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(out, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

int64_t copyThroughMemory(int in, int out, int64_t length, CopyFailure& failure) {
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(length, kCopyBlock)));
    int64_t copied = 0;
    while (copied < length) {
        const auto want = static_cast<size_t>(
            std::min<int64_t>(length - copied, static_cast<int64_t>(buffer.size())));
        const ssize_t got = ::read(in, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got < 0) {
            failure = CopyFailure::Read;
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(got))) {
            failure = CopyFailure::Write;
            break;
        }
        copied += got;
    }
    return copied;
}

}  // namespace

int64_t copyBytes(int in, int out, int64_t length, CopyFailure& failure) {
    failure = CopyFailure::None;
    int64_t copied = 0;
    while (copied < length) {
        const ssize_t moved =
            ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(length - copied), 0);
        if (moved == 0) return copied;
        if (moved < 0) {
            if (errno == EINTR) continue;
            // Whatever the kernel refused (or where it failed, which its error
            // does not say), the plain loop does, or tells which side failed.
            break;
        }
        copied += moved;
    }
    return copied + copyThroughMemory(in, out, length - copied, failure);
}

}  // namespace norv::files
