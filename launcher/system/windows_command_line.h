// The one text a Windows program receives as its command line, made from
// separate arguments so that the program's own parser (CommandLineToArgvW and
// the C runtime's) splits it back into exactly those arguments: spaces,
// quotes and backslashes before quotes are protected. Any thread.
#pragma once

#include <string>
#include <vector>

// The arguments joined by spaces, each quoted where it needs to be; an empty
// argument becomes "". The command interpreter (cmd.exe) with "/c" is the
// exception, as it splits its command by rules of its own: the command after
// "/c" is passed as written, inside one pair of quotes ("/d /s /c").
std::wstring JoinWindowsCommandLine(const std::vector<std::wstring>& arguments);
