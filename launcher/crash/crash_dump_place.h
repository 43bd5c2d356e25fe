// Where a crash dump goes: "DumpFile.dmp" in the current folder, as a
// developer who starts the program from a folder of their own expects; but an
// installed launcher is often started from a folder its user cannot write (a
// menu entry runs it in "/", or in the read-only program folder), and the
// dump would then be lost.
#pragma once

#include <string>

// "DumpFile.dmp" when the current folder is writable for this user, else
// "DumpFile.dmp" in the launcher's state folder (NorvUserPlaces::StateFolder),
// which is created here; the bare name again when there is no state folder.
// Decided ahead of any crash, in ordinary code: a signal handler may not.
std::string CrashDumpPath();
