// How many bytes one archive may unpack, so that a zip bomb (a small archive
// of highly compressed data) stops with a failure long before it fills the
// disk. Two bounds hold at once:
//   - everything unpacked, at most kMaxRatio times the archive's own size plus
//     kAllowance: real packages compress their content a few times at most, a
//     bomb a thousand times;
//   - what the extraction adds to the disk, at most the free space of the
//     target's file system: a file that replaces one already there (a second
//     extraction of the same package) adds only what it grows by.
// Every entry's claimed size is taken before its first byte is written, and
// data beyond the claim as it arrives.
#pragma once

#include <cstdint>

namespace norv::archive {

class UnpackBudget {
  public:
    static constexpr int64_t kMaxRatio = 100;
    static constexpr int64_t kAllowance = int64_t{16} << 20;

    // The bound on everything an archive of that size may unpack.
    static int64_t unpackLimitFor(int64_t archiveSize);

    UnpackBudget(int64_t archiveSize, int64_t freeSpace)
        : unpackLimit(unpackLimitFor(archiveSize)), spaceLimit(freeSpace < 0 ? 0 : freeSpace) {}

    // Counts `bytes` more of one entry. `replaced` is what is left of the size
    // of the file the entry overwrites: those bytes come back to the disk, so
    // they are used up first and the rest counts as added. False, counting
    // nothing, when either bound would be passed.
    bool take(int64_t bytes, int64_t& replaced);

  private:
    int64_t unpackLimit;
    int64_t spaceLimit;
    int64_t unpacked = 0;
    int64_t added = 0;
};

}  // namespace norv::archive
