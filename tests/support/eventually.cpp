/*
 * Polls `ready` every `interval` until it holds or `limit` passes.
 */
#include "support/eventually.h"

#include <thread>

namespace testsupport {

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        // One last check after the deadline counts a condition met during the final sleep.
        if (std::chrono::steady_clock::now() >= deadline) return ready();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace testsupport
