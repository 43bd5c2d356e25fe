#include "transfer/speed_share.h"

#include <algorithm>

namespace norv::transfer {

int64_t rangeSpeedShare(const NorvSpeedLimits& limits, int32_t running, int64_t defaultRangeCap) {
    const int64_t rangeCap = limits.rangeCap < 0 ? defaultRangeCap : limits.rangeCap;
    if (limits.maxSpeed <= 0) return rangeCap;
    const int64_t share = std::max<int64_t>(1, limits.maxSpeed / std::max<int32_t>(1, running));
    return rangeCap > 0 ? std::min(rangeCap, share) : share;
}

}  // namespace norv::transfer
