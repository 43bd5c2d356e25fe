#include "files/file_copy.h"

namespace norv::files {

namespace {

// Windows has no call that copies a range between two open files inside the
// kernel (CopyFileExW copies whole files by name). A read and write loop with
// a large block comes closest: bench/file_copy_bench measures the block sizes.
constexpr size_t kCopyBlock = size_t{1} << 20;

}  // namespace

int64_t copyBytes(int in, int out, int64_t length, CopyFailure& failure) {
    failure = CopyFailure::None;
    return copyThroughMemory(in, out, length, kCopyBlock, failure);
}

}  // namespace norv::files
