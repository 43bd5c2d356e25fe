// How fast a download may take bytes from the network: a cap on each range
// (the publisher's choice) and one over the whole download (the user's, for a
// slow line shared with others). Plain values, copied wherever they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norvcore/export.h"

struct NORVCORE_API NorvSpeedLimits {
    // Bytes per second of each range; 0: none; -1 (the default): the
    // engine's own cap of 1048576.
    int64_t rangeCap = -1;
    // Bytes per second over the whole download, shared by the ranges that
    // run at the same time; 0 (the default): none.
    int64_t maxSpeed = 0;

    // A transfer that brings less than this over a stall window is taken for
    // a stalled one, so no limit other than 0 may lie below it.
    static constexpr int64_t kMinimumRate = 1024;

    // The rate of a text "N", "NK", "NM" or "NG" (N decimal digits, the
    // suffix in either case counting 1024, 1024² or 1024³), white space
    // around it ignored: 0, or at least kMinimumRate. Nothing for any other
    // text (a sign, a fraction, another unit, too large a number, 1 to 1023).
    static std::optional<int64_t> ParseRate(const std::wstring& text);
};
