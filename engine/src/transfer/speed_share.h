// The speed cap of each range of a transfer run, from the download's limits.
#pragma once

#include <cstdint>

#include "norvcore/norv_speed_limits.h"

namespace norv::transfer {

struct RangeSpeed {
    int64_t cap = 0;         // bytes per second; 0: none
    int64_t readBuffer = 0;  // bytes libcurl reads at a time; 0: its own size
};

// The speed of each of `running` ranges that fetch at the same time: the
// range cap (-1 meaning `defaultRangeCap`), and within the whole download's
// limit an equal share of it, never below one byte per second. Under that
// limit the read buffer is cut as well: libcurl reads up to a hundred
// buffers from a socket that has them before it looks at the cap again, and
// a nearby server fills the sockets far ahead of a slow limit, so that every
// range's first burst together would overrun it; with the buffer, such a
// burst stays within a tenth of a second of the range's share. (The range
// cap alone keeps libcurl's buffer, with which it holds to its cap; a range
// without any cap reads 256 KiB at a time.)
RangeSpeed rangeSpeedShare(const NorvSpeedLimits& limits, int32_t running, int64_t defaultRangeCap);

}  // namespace norv::transfer
