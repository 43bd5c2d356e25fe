// The failures that end a command of kestrow-server with one line on
// standard error: a wrong command line, or anything that went wrong while
// carrying the command out.
#pragma once

#include <stdexcept>

namespace kestrow::server {

// Anything that stops a command; its text is the whole message (exit code 1).
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line that does not say what to do (exit code 2).
struct UsageError : CommandError {
    using CommandError::CommandError;
};

}  // namespace kestrow::server
