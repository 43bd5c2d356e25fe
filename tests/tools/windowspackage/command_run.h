// Runs a tool to its end and keeps what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace windowspackage {

struct Finished {
    int status = -1;  // -1: still running after the limit (then killed)
    std::string output, errors;
};

// Runs `commandLine` in `folder` (empty: this one) with `environment`
// ("NAME=value") added, for up to five minutes.
Finished run(const std::vector<std::string>& commandLine,
             const std::vector<std::string>& environment = {},
             const std::filesystem::path& folder = {});

}  // namespace windowspackage
