/*
 * Copies bytes by reading into a buffer and writing all of each read, stopping at the end of the
 * input or at the first side that fails.
 */
#include "files/file_copy.h"

#include <algorithm>
#include <vector>

#include "files/file_descriptor.h"

namespace norv::files {

int64_t copyThroughMemory(int in, int out, int64_t length, size_t block, CopyFailure& failure) {
    // The buffer is never larger than the copy: with length 100000 and block 65536, the reads ask
    // for 65536 and then 34464, and a length of 0 copies nothing.
    std::vector<char> buffer(
        static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(block))));
    int64_t copied = 0;
    while (copied < length) {
        const auto want = static_cast<size_t>(
            std::min<int64_t>(length - copied, static_cast<int64_t>(buffer.size())));
        const int64_t got = readSome(in, buffer.data(), want);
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

}  // namespace norv::files
