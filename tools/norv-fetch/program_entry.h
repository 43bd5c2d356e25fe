// What norv-fetch does with its arguments (the program's name left out, each
// argument UTF-8), whichever entry point the system calls.
#pragma once

#include <string>
#include <vector>

namespace norvfetch {

// The process exit code.
int runProgram(const std::vector<std::string>& arguments);

}  // namespace norvfetch
