// Copying bytes from one open file to another inside the kernel where it can
// (Linux): no trip through user memory, and a file system that shares extents
// may not copy at all. Where it cannot (another file system, an old kernel, an
// output opened for appending, Windows), a read and write loop does the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norv::files {

enum class CopyFailure { None, Read, Write };

// Copies up to `length` bytes from `in`'s position to `out`'s position and
// moves both on. The number of bytes copied, fewer when `in` ends first; when
// reading or writing fails, the bytes copied before that and `failure` says
// which side failed. Runs on the calling thread.
int64_t copyBytes(int in, int out, int64_t length, CopyFailure& failure);

// copyBytes through a buffer of `block` bytes in user memory, which works
// between any two descriptors.
int64_t copyThroughMemory(int in, int out, int64_t length, size_t block, CopyFailure& failure);

}  // namespace norv::files
