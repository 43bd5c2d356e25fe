// The Debian tools a bundle is made with (dpkg-deb, dpkg-shlibdeps, ldd, tar),
// run as child processes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrow::server {

// Runs the program (looked up in PATH) with its arguments in `folder` (empty:
// this one) and returns what it wrote on standard output. Throws
// CommandError, with the program's name and the end of its standard error,
// when it cannot be started or does not exit with 0.
std::string runProgram(const std::vector<std::string>& commandLine,
                       const std::filesystem::path& folder = {});

}  // namespace kestrow::server
