// Runs the crash program as a child process in a folder of the test's choice,
// without core dumps, in the lines front-end, and tells how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct CrashProgramEnd {
    // The signal that ended the program, 0 when it exited.
    int signal = 0;
    int exitCode = 0;
    // What it (and its reporter) wrote to standard output.
    std::string output;
    std::chrono::steady_clock::duration took{};
};

// Runs the program with `arguments` and `folder` as its current folder, with
// standard input from /dev/null and standard output captured in a file there
// (removed again).
// A program still running after `limit` is killed, and the test fails.
CrashProgramEnd runCrashProgram(const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments,
                                std::chrono::seconds limit = std::chrono::seconds(90));
