#include <unistd.h>

#include <cerrno>

#include "files/file_copy.h"

namespace norv::files {

namespace {

constexpr size_t kCopyBlock = 65536;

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
    return copied + copyThroughMemory(in, out, length - copied, kCopyBlock, failure);
}

}  // namespace norv::files
