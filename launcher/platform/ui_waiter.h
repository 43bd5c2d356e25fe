// Blocks the UI thread until work is handed over or a watched descriptor is
// readable. The wake-up may come from any thread.
#pragma once

#include <vector>

struct WatchedDescriptor {
    int fd = -1;  // -1: nothing to watch, never ready
    bool ready = false;
};

// What does the blocking when a toolkit's own event loop must run while the UI
// thread waits (its display connection, timers and posted events are its own).
// block() returns once at least one descriptor is readable, hung up or in error,
// and may return earlier, having handled events of the toolkit. UI thread only.
class UiBlocker {
  public:
    virtual ~UiBlocker() = default;
    virtual void block(std::vector<WatchedDescriptor>& watched) = 0;
};

class UiWaiter {
  public:
    // Failure to create the wake-up channel is fatal (std::system_error).
    UiWaiter();
    ~UiWaiter();
    UiWaiter(const UiWaiter&) = delete;
    UiWaiter& operator=(const UiWaiter&) = delete;

    // Makes the current or the next wait return. Any thread, never blocks.
    void wake();
    // Blocks until wake() was called or one of `descriptors` (entries of -1 are
    // skipped) is readable, hung up or in error; with a blocker, possibly also
    // after the blocker's toolkit handled events. Returns one flag per entry of
    // `descriptors`: true when that one needs reading. UI thread only.
    std::vector<bool> wait(const std::vector<int>& descriptors);

    // Blocks through `blocker` from now on; nullptr goes back to waiting alone.
    // The blocker must stay alive until replaced. UI thread only.
    void setBlocker(UiBlocker* blocker) { external = blocker; }

  private:
    // Waits for the descriptors alone, without a toolkit.
    static void poll(std::vector<WatchedDescriptor>& watched);

    int wakeReader = -1;
    int wakeWriter = -1;
    UiBlocker* external = nullptr;
};
