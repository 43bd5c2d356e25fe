// Blocks the UI thread until work is handed over or a watched descriptor is
// readable. The wake-up may come from any thread.
#pragma once

#include <vector>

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
    // skipped) is readable, hung up or in error. Returns one flag per entry of
    // `descriptors`: true when that one needs reading. UI thread only.
    std::vector<bool> wait(const std::vector<int>& descriptors);

  private:
    int wakeReader = -1;
    int wakeWriter = -1;
};
