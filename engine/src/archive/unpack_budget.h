// How many bytes one archive may unpack to, so that a zip bomb (a small
// archive of highly compressed data) stops with a failure long before it
// fills the disk. The bound is the smaller of two:
//   - kMaxRatio times the archive's own size plus kAllowance: real packages
//     compress their content a few times at most, a bomb a thousand times;
//   - the free space of the target's file system less kReserve, so that an
//     honest but too large package fails without leaving the disk full.
// Every entry's claimed size is taken before its first byte is written, and
// data beyond the claim as it arrives.
#pragma once

#include <cstdint>

namespace norv::archive {

class UnpackBudget {
  public:
    static constexpr int64_t kMaxRatio = 100;
    static constexpr int64_t kAllowance = int64_t{16} << 20;
    static constexpr int64_t kReserve = int64_t{64} << 20;

    // The bound for an archive of that size and that much free space; 0 when
    // less than the reserve is free.
    static int64_t limitFor(int64_t archiveSize, int64_t freeSpace);

    explicit UnpackBudget(int64_t limit) : limit(limit) {}

    // Counts `bytes` more when they fit within the bound; false, counting
    // nothing, when they do not.
    bool take(int64_t bytes);

  private:
    int64_t limit;
    int64_t used = 0;
};

}  // namespace norv::archive
