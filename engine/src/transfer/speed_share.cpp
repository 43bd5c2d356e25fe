#include "transfer/speed_share.h"

#include <algorithm>

namespace norv::transfer {

namespace {

constexpr int64_t kReadsPerLook = 100;
constexpr int64_t kDefaultBuffer = 16384;
constexpr int64_t kSmallestBuffer = 1024;  // libcurl's floor

int64_t readBufferFor(int64_t cap, int64_t burstsPerSecond) {
    const int64_t fitting = cap / (kReadsPerLook * burstsPerSecond);
    if (cap <= 0 || fitting >= kDefaultBuffer) return 0;
    return std::max(kSmallestBuffer, fitting);
}

}  // namespace

RangeSpeed rangeSpeedShare(const NorvSpeedLimits& limits, int32_t running,
                           int64_t defaultRangeCap) {
    const int64_t rangeCap = limits.rangeCap < 0 ? defaultRangeCap : limits.rangeCap;
    if (limits.maxSpeed <= 0) return {rangeCap, readBufferFor(rangeCap, 1)};
    const int64_t share = std::max<int64_t>(1, limits.maxSpeed / std::max<int32_t>(1, running));
    const int64_t cap = rangeCap > 0 ? std::min(rangeCap, share) : share;
    return {cap, readBufferFor(cap, 10)};
}

}  // namespace norv::transfer
