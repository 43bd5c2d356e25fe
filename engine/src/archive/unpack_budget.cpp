/*
 * Derives the unpack bound from the archive size and charges entry bytes against both bounds, all
 * or nothing.
 */
#include "archive/unpack_budget.h"

#include <algorithm>
#include <limits>

namespace norv::archive {

int64_t UnpackBudget::unpackLimitFor(int64_t archiveSize) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t size = std::max<int64_t>(archiveSize, 0);
    // Compared before multiplying so that size * kMaxRatio + kAllowance cannot overflow; e.g. a 1
    // MiB archive may unpack 116 MiB.
    return size > (most - kAllowance) / kMaxRatio ? most : size * kMaxRatio + kAllowance;
}

bool UnpackBudget::take(int64_t bytes, int64_t& replaced) {
    if (bytes < 0 || bytes > unpackLimit - unpacked) return false;
    const int64_t given = std::clamp<int64_t>(replaced, 0, bytes);
    const int64_t growth = bytes - given;
    if (growth > spaceLimit - added) return false;
    unpacked += bytes;
    added += growth;
    replaced -= given;
    return true;
}

}  // namespace norv::archive
