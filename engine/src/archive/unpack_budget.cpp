#include "archive/unpack_budget.h"

#include <algorithm>
#include <limits>

namespace norv::archive {

int64_t UnpackBudget::limitFor(int64_t archiveSize, int64_t freeSpace) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t size = std::max<int64_t>(archiveSize, 0);
    const int64_t byRatio =
        size > (most - kAllowance) / kMaxRatio ? most : size * kMaxRatio + kAllowance;
    const int64_t bySpace = std::max<int64_t>(freeSpace - kReserve, 0);
    return std::min(byRatio, bySpace);
}

bool UnpackBudget::take(int64_t bytes) {
    if (bytes < 0 || bytes > limit - used) return false;
    used += bytes;
    return true;
}

}  // namespace norv::archive
