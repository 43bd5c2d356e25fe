// Running helper programs from tests through the shell.
#pragma once

#include <string>

namespace testsupport {

// Runs the command with /bin/sh and returns what it wrote to standard output.
// Throws std::runtime_error when the shell cannot be started.
std::string shellOutput(const std::string& command);

// The text as one shell word, in single quotes.
std::string shellQuoted(const std::string& text);

}  // namespace testsupport
