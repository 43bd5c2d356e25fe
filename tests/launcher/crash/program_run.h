// Runs a program that is to crash (the crash program, or a copy of kestrow) as
// a child process in a folder of the test's choice, without core dumps, in the
// lines front-end, and tells how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    std::filesystem::path program = CRASH_PROGRAM;
    std::vector<std::string> arguments;
    // "NAME=value" settings over the test's own environment.
    std::vector<std::string> environment;
    // Empty: standard input is /dev/null. Else standard input stays open, and
    // once the program's output contains this text the program is sent
    // SIGSEGV, as a crash from outside.
    std::string segvOnceShown;
    // A program still running after this long is killed, and the test fails.
    std::chrono::seconds limit{60};
};

struct ProgramEnd {
    // The signal that ended the program, 0 when it exited.
    int signal = 0;
    // Its exit status when it exited, else -1.
    int exitCode = -1;
    // What it (and its reporter) wrote to standard output and standard error.
    std::string output;
    std::string errors;
    std::chrono::steady_clock::duration took{};
};

// Runs the program with `folder` as its current folder, with core files
// forbidden. Its standard output and standard error are captured in files
// there, removed again.
ProgramEnd runProgram(const std::filesystem::path& folder, const ProgramRun& run);
