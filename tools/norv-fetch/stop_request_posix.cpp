#include "stop_request.h"

#include <signal.h>

#include <ctime>

namespace norvfetch {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

// SIGINT and SIGTERM are blocked in every thread (the engine's threads inherit
// the mask) and taken from the pending set here, so no handler runs in a
// signal context.
StopRequest::StopRequest() {
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool StopRequest::pending() const {
    const sigset_t signals = stopSignals();
    const timespec now{0, 0};
    return sigtimedwait(&signals, nullptr, &now) > 0;
}

}  // namespace norvfetch
