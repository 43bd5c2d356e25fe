// Finds a program the machine has installed (scripts/install-deps brings the
// ones the tests use), for tests that start it by its full path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// The first executable `name` in PATH's folders, then in the system folders
// that PATH of an ordinary user may leave out (/usr/sbin, /sbin, ...); nothing
// when there is none.
std::optional<std::filesystem::path> installedProgram(const std::string& name);

}  // namespace testsupport
