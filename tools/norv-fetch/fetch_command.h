// The whole norv-fetch command: parse the arguments, read the package, run
// the queue, report the outcome.
#pragma once

#include <string>
#include <vector>

namespace norvfetch {

// Runs norv-fetch with `arguments` (without the program name) and returns its
// exit status: 0 extracted, 1 failed (the failure text on standard error), 2
// usage error, 130 interrupted by SIGINT or SIGTERM. Call it on the main
// thread before any other thread exists: it blocks both signals for every
// thread it starts.
int fetchCommand(const std::vector<std::string>& arguments);

}  // namespace norvfetch
