// Asking the machine to power off after the work is done. The command is
// KESTROW_SHUTDOWN_COMMAND when that is set (the test scripts set it to a
// harmless one), else "systemctl poweroff"; on Windows, without the variable,
// the system's own shutdown request (InitiateShutdownW, with the shutdown
// privilege). The launcher holds one through this
// interface so that tests can give it a double.
#pragma once

#include <memory>
#include <string>
#include <vector>

class SystemShutdown {
  public:
    virtual ~SystemShutdown() = default;

    // Runs the shutdown command and waits for it (systemctl returns once the
    // request is queued). True when it ran and exited with status 0. Any thread.
    virtual bool request() = 0;
};

// The command line run for a shutdown: the configured command through
// "/bin/sh -c" (Windows: the command interpreter's "/c") when `configured` is
// not nullptr (even when empty, so that a set variable never falls back to the
// real thing), else systemctl poweroff (Windows: none, the system call is
// made instead).
std::vector<std::string> shutdownCommandLine(const char* configured);

std::unique_ptr<SystemShutdown> makeSystemShutdown();
