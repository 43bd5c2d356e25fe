#include "core/engine_timing.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace norv {

namespace {

// KESTROW_TEST_TIME_SCALE, for tests only: a factor in (0, 1] applied to every
// wait and poll period, so that test programs that reach the engine only
// through the shared library (the launcher's tests, the kestrow program under
// test) run its pipeline quickly. Unset, malformed or out-of-range values
// leave the product's periods. Read once, when the timing is first used.
double testTimeScale() {
    const char* text = std::getenv("KESTROW_TEST_TIME_SCALE");
    if (text == nullptr) return 1;
    double scale = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, scale);
    if (error != std::errc() || stop != end || !(scale > 0) || scale > 1) return 1;
    return scale;
}

int32_t scaled(int32_t ms) {
    static const double scale = testTimeScale();
    const auto result = static_cast<int32_t>(ms * scale);
    return result < 1 ? 1 : result;
}

}  // namespace

EngineTiming::EngineTiming()
    : monitorPollMs(scaled(500)),
      transferWaitMs(scaled(10000)),
      stallMs(scaled(10000)),
      restartDelayMs(scaled(3000)),
      queuePollMs(scaled(500)),
      queueStagePollMs(scaled(100)),
      signingStateLockMs(scaled(10000)) {}

void EngineTiming::restoreDefaults() {
    const EngineTiming defaults;
    monitorPollMs = defaults.monitorPollMs.load();
    transferWaitMs = defaults.transferWaitMs.load();
    stallMs = defaults.stallMs.load();
    restartDelayMs = defaults.restartDelayMs.load();
    queuePollMs = defaults.queuePollMs.load();
    queueStagePollMs = defaults.queueStagePollMs.load();
    signingStateLockMs = defaults.signingStateLockMs.load();
    probeTimeoutMs = defaults.probeTimeoutMs.load();
    sizeAnswerMs = defaults.sizeAnswerMs.load();
    rangeSpeedCap = defaults.rangeSpeedCap.load();
    minRangeBytes = defaults.minRangeBytes.load();
}

EngineTiming& engineTiming() {
    static EngineTiming timing;
    return timing;
}

}  // namespace norv
