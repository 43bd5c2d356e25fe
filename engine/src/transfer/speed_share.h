// The speed cap of each range of a transfer run, from the download's limits.
#pragma once

#include <cstdint>

#include "norvcore/norv_speed_limits.h"

namespace norv::transfer {

// The cap (bytes per second, 0 for none) of each of `running` ranges that
// fetch at the same time: the range cap (-1 meaning `defaultRangeCap`), and
// within the whole download's limit an equal share of it, never below one
// byte per second.
int64_t rangeSpeedShare(const NorvSpeedLimits& limits, int32_t running, int64_t defaultRangeCap);

}  // namespace norv::transfer
