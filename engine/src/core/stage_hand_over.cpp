/*
 * Stores one hand-over hook for the whole process and calls it each time a stage reports a
 * hand-over.
 */
#include "core/stage_hand_over.h"

#include <mutex>

namespace norv {

namespace {

std::mutex hookLock;
StageHandOverHook& installedHook() {
    static StageHandOverHook hook;
    return hook;
}

}  // namespace

void atStageHandOver(HandOverOf whose, NorvMissionStatus working) {
    StageHandOverHook hook;
    {
        std::lock_guard guard(hookLock);
        // The hook is copied under the lock and called outside it, so a hook that holds its thread
        // never blocks setStageHandOverHook.
        hook = installedHook();
    }
    if (hook) hook(whose, working);
}

void setStageHandOverHook(StageHandOverHook hook) {
    std::lock_guard guard(hookLock);
    installedHook() = std::move(hook);
}

}  // namespace norv
