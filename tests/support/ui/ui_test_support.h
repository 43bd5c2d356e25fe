// Fixtures of the tests that run a UI thread: the test's side of the lines
// front-end's streams, and a watchdog that turns a hang into a failure.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_thread.h"

// Two pipes: what the test says is the front-end's input, what the front-end
// writes is read back here.
class LinesPeer {
  public:
    LinesPeer();
    ~LinesPeer();
    LinesPeer(const LinesPeer&) = delete;
    LinesPeer& operator=(const LinesPeer&) = delete;

    int frontEndInput() const { return input[0]; }
    int frontEndOutput() const { return output[1]; }

    void say(const std::string& line);
    // Ends the front-end's input.
    void endInput();
    // Output lines up to and including `last`, or all that came within `limit`.
    std::vector<std::string> readUntil(const std::string& last,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Output lines up to and including the first for which `isLast` holds, or
    // all that came within `limit`.
    std::vector<std::string> readUntil(const std::function<bool(const std::string&)>& isLast,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The output lines written so far, without waiting.
    std::vector<std::string> readAvailable();

  private:
    bool readSome(int timeoutMs);
    std::vector<std::string> takeLines(const std::function<bool(const std::string&)>* isLast);

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    std::string pending;
};

// Quits the UI thread's loops when the test has not finished within `limit`.
class QuitWatchdog {
  public:
    explicit QuitWatchdog(UiThread& ui, std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~QuitWatchdog();
    bool fired() const { return hasFired.load(); }

  private:
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> hasFired{false};
    std::thread waiter;
};
