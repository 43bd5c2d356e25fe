// How the crash tests run a program that is to crash (the crash program, or a
// copy of kestrow): in a folder of the test's choice, in the lines front-end,
// with what it and its reporter write collected, and without core files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

inline testsupport::ChildProcess::Options crashingProgram(
    const std::vector<std::string>& commandLine, const std::filesystem::path& folder,
    const std::vector<std::string>& environment = {}) {
    testsupport::ChildProcess::Options options;
    // The programs crash on purpose; no core file may be left behind, from
    // them or from the reporters they start.
    options.commandLine = {"prlimit", "--core=0", "--"};
    options.commandLine.insert(options.commandLine.end(), commandLine.begin(), commandLine.end());
    options.environment = {"KESTROW_UI=lines"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.folder = folder;
    options.captureOutput = true;
    options.captureErrors = true;
    return options;
}
