// The engine's waits and poll periods in one place. The product always runs
// with the defaults; tests shorten them to keep the suite fast (directly, or
// through KESTROW_TEST_TIME_SCALE where they reach the engine only through the
// shared library), and the benchmarks may lift the per-range speed cap. Not
// part of the exported interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace norv {

struct EngineTiming {
    // The product's periods (500 ms polls, 10 s waits, 3 s restart delay),
    // each multiplied by KESTROW_TEST_TIME_SCALE when a test sets it.
    EngineTiming();

    std::atomic<int32_t> monitorPollMs;
    std::atomic<int32_t> transferWaitMs;
    std::atomic<int32_t> stallMs;
    std::atomic<int32_t> restartDelayMs;
    std::atomic<int32_t> queuePollMs;
    std::atomic<int32_t> queueStagePollMs;
    // How long a launcher waits for the lock of its signing state (10 s)
    // before it refuses the signed reply: another launcher holds it for
    // milliseconds, so a longer hold is a process that will not let go.
    std::atomic<int32_t> signingStateLockMs;
    // How long a range probe waits for its answer (not scaled: a server's
    // time, not a poll). Tests that show a stop ending the probes lift it.
    std::atomic<int32_t> probeTimeoutMs{5000};
    // How long a size request may take, from its start to its answer
    // (connecting included); the requests to a part's servers share it as
    // one deadline. Not scaled: a server that is slow to answer is no fault.
    std::atomic<int32_t> sizeAnswerMs{30000};
    std::atomic<int64_t> rangeSpeedCap{1048576};
    // The smallest range a part is cut into: a range costs a request (and a
    // file, a join, a removal) whatever its size, and below this its own
    // connection no longer pays for them. Tests that show a plan of many
    // ranges on a small file lower it.
    std::atomic<int64_t> minRangeBytes{64 * 1024};

    void restoreDefaults();
};

EngineTiming& engineTiming();

inline std::chrono::milliseconds millis(const std::atomic<int32_t>& value) {
    return std::chrono::milliseconds(value.load());
}

}  // namespace norv
