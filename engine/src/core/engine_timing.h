// The engine's waits and poll periods in one place. The product always runs
// with the defaults; tests shorten them to keep the suite fast, and the
// benchmarks may lift the per-range speed cap. Not part of the exported
// interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace norv {

struct EngineTiming {
    std::atomic<int32_t> monitorPollMs{500};
    std::atomic<int32_t> transferWaitMs{10000};
    std::atomic<int32_t> stallMs{10000};
    std::atomic<int32_t> restartDelayMs{3000};
    std::atomic<int32_t> queuePollMs{500};
    std::atomic<int32_t> queueStagePollMs{100};
    std::atomic<int64_t> rangeSpeedCap{1048576};

    void restoreDefaults();
};

EngineTiming& engineTiming();

inline std::chrono::milliseconds millis(const std::atomic<int32_t>& value) {
    return std::chrono::milliseconds(value.load());
}

}  // namespace norv
