// The engine's polls and delays shortened for the queue's tests, and the
// product's values back when a test ends; with the wide form of a path that
// the queue takes.
#pragma once

#include <filesystem>
#include <string>

#include "core/engine_timing.h"
#include "files/native_path.h"
#include "text/utf8.h"

namespace queuetest {

// Polls of 20 ms (stages 10 ms), a 50 ms restart delay; the transfer's wait
// and the stall window stay as they are.
inline void shortenQueueTimings() {
    auto& timing = norv::engineTiming();
    timing.monitorPollMs = 20;
    timing.queuePollMs = 20;
    timing.queueStagePollMs = 10;
    timing.restartDelayMs = 50;
}

inline std::wstring wide(const std::filesystem::path& path) { return norv::files::widePath(path); }

}  // namespace queuetest
