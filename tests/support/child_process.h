// Runs a program under test as a child process with its standard streams on
// descriptors the test chose, so that the test can talk to it while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
  public:
    struct Options {
        // The program's path first, then its arguments.
        std::vector<std::string> commandLine;
        // "NAME=value" entries that are added to (or replace those of) this
        // process's environment.
        std::vector<std::string> environment;
        int input = -1;                   // standard input; -1: /dev/null
        int output = -1;                  // standard output; -1: /dev/null
        std::filesystem::path errorFile;  // standard error; empty: /dev/null
        std::filesystem::path folder;     // working folder; empty: this one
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
    // it, or nothing when it is still running after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);

  private:
    pid_t pid = -1;
    std::optional<int> status;
};

}  // namespace testsupport
