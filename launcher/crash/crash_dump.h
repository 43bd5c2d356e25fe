// The crash dump: a text file with what a developer needs to find a crash —
// the signal and its cause, the faulting address, the process and thread,
// a backtrace of the crashing thread and the process's memory map (to place
// the backtrace's addresses in their libraries). On Windows a minidump
// (MiniDumpWriteDump) with the exception, every thread's stack and the loaded
// modules, which the system's debuggers open; the reason is its comment.
#pragma once

#ifdef _WIN32
struct _EXCEPTION_POINTERS;
// What the unhandled-exception filter is given.
using CrashCause = _EXCEPTION_POINTERS;
#else
#include <signal.h>
using CrashCause = siginfo_t;
#endif

// Loads what the backtrace needs, so that writing a dump later allocates
// nothing. Call once, in ordinary code, before the first dump.
void PrepareCrashDump();

// Creates the file at `path` (UTF-8; an existing one is overwritten) and
// writes the dump of the crash that `info` describes, as seen from the calling
// thread. `reason` is a line of text about the crash, or nullptr.
// Async-signal-safe: meant for a signal handler (Windows: the
// unhandled-exception filter), on the crashing thread. A file that cannot be
// created gets nothing; a write that fails ends the dump there.
void WriteCrashDump(const char* path, const CrashCause& info, const char* reason);
