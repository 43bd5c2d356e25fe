// The engine's waits shortened for the fault tests, so that a stall window or
// a restart delay takes a fraction of a second. restoreDefaults() undoes it.
#pragma once

#include "core/engine_timing.h"

namespace faulttests {

inline void shortenEngineTimings() {
    auto& timing = norv::engineTiming();
    timing.monitorPollMs = 10;
    timing.transferWaitMs = 200;
    timing.stallMs = 600;
    timing.restartDelayMs = 20;
    timing.rangeSpeedCap = 0;  // no cap: the faults, not the cap, set the pace
    timing.minRangeBytes = 1;  // ten ranges even on the small files of the faults
}

}  // namespace faulttests
