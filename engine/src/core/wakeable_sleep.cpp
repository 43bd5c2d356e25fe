/*
 * Sleeps on a condition variable whose flag a waker sets, so a wake is kept until a wait uses it.
 */
#include "core/wakeable_sleep.h"

namespace norv {

void WakeableSleep::sleepFor(std::chrono::milliseconds period) {
    std::unique_lock guard(lock);
    signal.wait_for(guard, period, [this] { return woken; });
    // The flag is cleared after a wake or a timeout alike, so one wake ends at most one wait.
    woken = false;
}

void WakeableSleep::wake() {
    {
        std::lock_guard guard(lock);
        woken = true;
    }
    signal.notify_all();
}

}  // namespace norv
