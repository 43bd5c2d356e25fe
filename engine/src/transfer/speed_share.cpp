#include "transfer/speed_share.h"

#include <algorithm>

namespace norv::transfer {

namespace {

constexpr int64_t kReadsPerLook = 100;
constexpr int64_t kDefaultBuffer = 16384;
constexpr int64_t kSmallestBuffer = 1024;  // libcurl's floor

constexpr int64_t kBurstsPerSecond = 10;

// Without any cap a range reads in larger blocks: fewer reads, write
// callbacks and writes of its range file for the same bytes.
constexpr int64_t kUncappedBuffer = 256 * 1024;

int64_t readBufferFor(int64_t cap) {
    const int64_t fitting = cap / (kReadsPerLook * kBurstsPerSecond);
    if (cap <= 0 || fitting >= kDefaultBuffer) return 0;
    return std::max(kSmallestBuffer, fitting);
}

}  // namespace

RangeSpeed rangeSpeedShare(const NorvSpeedLimits& limits, int32_t running,
                           int64_t defaultRangeCap) {
    const int64_t rangeCap = limits.rangeCap < 0 ? defaultRangeCap : limits.rangeCap;
    if (limits.maxSpeed <= 0) return {rangeCap, rangeCap == 0 ? kUncappedBuffer : 0};
    const int64_t share = std::max<int64_t>(1, limits.maxSpeed / std::max<int32_t>(1, running));
    const int64_t cap = rangeCap > 0 ? std::min(rangeCap, share) : share;
    return {cap, readBufferFor(cap)};
}

}  // namespace norv::transfer
