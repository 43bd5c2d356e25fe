// The wait between two looks of a polling thread (the queue's supervisor, a
// mission's monitor). It lasts the poll period, or ends as soon as a thread
// that changed what the poller looks at (a stage that ended) wakes it, so that
// the next step starts at once instead of at the next poll. A wake that comes
// while the poller is busy ends its next wait at once: none is lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norv {

class WakeableSleep {
  public:
    // Waits up to `period`, less when woken. The poller's thread.
    void sleepFor(std::chrono::milliseconds period);
    // Ends the current or the next wait. Any thread.
    void wake();

  private:
    std::mutex lock;
    std::condition_variable signal;
    bool woken = false;
};

}  // namespace norv
