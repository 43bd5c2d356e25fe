#include "core/engine_timing.h"

namespace norv {

void EngineTiming::restoreDefaults() {
    const EngineTiming defaults;
    monitorPollMs = defaults.monitorPollMs.load();
    transferWaitMs = defaults.transferWaitMs.load();
    stallMs = defaults.stallMs.load();
    restartDelayMs = defaults.restartDelayMs.load();
    queuePollMs = defaults.queuePollMs.load();
    queueStagePollMs = defaults.queueStagePollMs.load();
    rangeSpeedCap = defaults.rangeSpeedCap.load();
}

EngineTiming& engineTiming() {
    static EngineTiming timing;
    return timing;
}

}  // namespace norv
