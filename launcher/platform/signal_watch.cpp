/*
 * Runs the handler for the oldest queued signal, one per call; returns false when none is queued.
 */
#include "platform/signal_watch.h"

bool SignalWatch::dispatchNext() {
    if (pending.empty()) {
        return false;
    }
    const Signal signal = pending.front();
    pending.pop_front();
    handler(signal);
    return true;
}
