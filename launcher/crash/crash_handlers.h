// Crash handling for the whole process. When any thread faults (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL), aborts (SIGABRT) or ends in std::terminate, the
// crashing thread writes DumpFile.dmp (where CrashDumpPath says), starts this
// program again in its crash reporter role (crash_reporter_arguments.h) to
// show the message and post the dump, waits for that process, and then ends
// this one by the signal's default action, so that whoever waits for it sees
// a crash. The other threads go on running meanwhile; a second crash on
// another thread waits until the first one has been reported.
//
// On Windows the unhandled-exception filter does the same for every fault
// (access violation, division by zero, illegal instruction, ...), and abort()
// and std::terminate reach it as an exception of their own; the dump is a
// minidump and the process ends with the exception's code.
//
// The calling thread gets an alternate signal stack (Windows: a stack
// guarantee), so a stack overflow on it is reported too. Other threads run the handler on their own stacks: every
// crash there is reported except a stack overflow, which the system ends
// without a report (still with the crash status).
#pragma once

#include "settings/launcher_settings.h"

// Installs the handlers for the process. Call on the main thread before other
// threads start; later calls do nothing. Until the first publication a crash
// is reported with empty settings: the English message, no post.
void InstallCrashHandlers();

// The settings that crash reports carry from now on: a copy of the record's
// `pid` (the settings file's product id), `entry` and `language`. The copy
// stays with the crash handling for the life of the process, also once the
// record is destroyed. Call once the settings file has been read; any thread.
void PublishCrashReportSettings(const LauncherSettings& settings);
