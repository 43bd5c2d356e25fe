// The one text a Windows program receives as its command line, made from
// separate arguments so that the program's own parser (CommandLineToArgvW and
// the C runtime's) splits it back into exactly those arguments: spaces,
// quotes and backslashes before quotes are protected. Any thread.
#pragma once

#include <string>
#include <vector>

// The arguments joined by spaces, each quoted where it needs to be; an empty
// argument becomes "".
std::wstring JoinWindowsCommandLine(const std::vector<std::wstring>& arguments);
