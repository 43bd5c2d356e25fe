// The program's command line as UTF-8 text, whatever the system's own
// encoding of it: Windows hands main() its arguments in the ANSI code page,
// which cannot hold every file name, so there they are read again as UTF-16.
#pragma once

#include <string>
#include <vector>

// Every argument, the program's name first. `argc` and `argv` are main()'s.
// Any thread.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);
