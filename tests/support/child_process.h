// Runs a program under test as a child process: its standard streams on
// descriptors the test chose, or collected here, so that the test can talk to
// it while it runs and read what it wrote.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ChildProcess {
  public:
    struct Options {
        // The program first (a path, or a name looked up in PATH), then its
        // arguments.
        std::vector<std::string> commandLine;
        // "NAME=value" entries that are added to (or replace those of) this
        // process's environment.
        std::vector<std::string> environment;
        int input = -1;                   // standard input; -1: /dev/null
        int output = -1;                  // standard output; -1: /dev/null
        std::filesystem::path errorFile;  // standard error; empty: `error`
        std::filesystem::path folder;     // working folder; empty: this one
        int error = -1;  // standard error when there is no `errorFile`; -1: /dev/null
        // Collect standard output (in place of `output`) or standard error (in
        // place of `errorFile`) here; see output(), errors() and readLine().
        bool captureOutput = false;
        bool captureErrors = false;
    };

    // The child inherits no other descriptor. Throws std::runtime_error when it
    // cannot be started.
    explicit ChildProcess(const Options& options);
    // Kills a child that is still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number);
    // Waits for the child to end: its exit status, 128 + the signal that ended
    // it, or nothing when it is still running after `limit`. Once it returns a
    // status, the collected streams hold everything written to them (a
    // descendant that keeps them open is waited for up to ten seconds more).
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Once wait() has returned a status: the signal that ended the child, 0
    // when it exited (with a status that may look like 128 + a signal).
    int endingSignal() const { return signalThatEnded; }

    // What the child wrote so far to its collected standard output or error.
    std::string output() const;
    std::string errors() const;
    // The next line of the collected standard output that this call has not
    // returned yet, without its line feed; nothing when no whole line came
    // within `limit` or the output ended first.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    void collect(int outputEnd, int errorEnd);

    pid_t pid = -1;
    std::optional<int> status;
    int signalThatEnded = 0;

    // The reader thread appends what the child writes; the test's thread
    // reads it.
    mutable std::mutex lock;
    std::condition_variable grown;
    std::string outputText, errorText;
    bool outputEnded = true, errorsEnded = true;
    size_t lineStart = 0;  // where readLine goes on in the output
    std::atomic<bool> stopCollecting{false};
    std::thread reader;
};

}  // namespace testsupport
