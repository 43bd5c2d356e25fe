// The engine's polls and delays shortened for the missions' tests, with a
// stall window long enough that a loaded machine never looks like a stalled
// server; restoreDefaults() gives the product's values back.
#pragma once

#include "core/engine_timing.h"

namespace missiontest {

inline void shortenMissionTimings() {
    auto& timing = norv::engineTiming();
    timing.monitorPollMs = 20;
    timing.transferWaitMs = 3000;
    timing.stallMs = 3000;
    timing.restartDelayMs = 50;
    // The missions' files are small; their tests are about plans of many ranges.
    timing.minRangeBytes = 1;
}

}  // namespace missiontest
