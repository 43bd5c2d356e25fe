// The crash reporter role: the process that the crash handler starts after a
// crash tells the user that the program ends and sends the dump with the
// machine's identity to the server. It runs ordinary code (windows, HTTP),
// which the crashed process itself may no longer do.
#pragma once

#include "crash/crash_reporter_arguments.h"

// Shows the crash message (caption "Kestrow", warning icon) in the front-end
// that KESTROW_UI chooses, or on standard error when none can start, and waits
// until it is acknowledged. Then posts the dump file as part "file" with the
// fields "pid", "mac", "version" and "pc" (the machine identity, read now) to
// the crash report address of the entry; the reply is ignored, and a server
// that cannot be reached only costs the post's time limits. A missing dump
// file or an empty address sends nothing. Main thread of the reporter
// process; returns the process's exit status, 0.
int RunCrashReporter(const CrashReporterArguments& arguments);
