// Who owns a file, in the terms of Windows's security identifiers: the
// download folder's trust checks, its lock file and the come-forward pipe
// compare owners with this process's user. Windows only. Any thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A security identifier held in memory of its own.
using SidBytes = std::vector<unsigned char>;

// The user this process runs as; empty when its token cannot be read.
SidBytes CurrentUserSid();
// The owner the system gives what this process makes: the user, or for an
// elevated administrator the Administrators group. Empty when unknown.
SidBytes CurrentDefaultOwner();
// "S-1-5-21-..."; empty for an empty or invalid identifier.
std::wstring SidText(const SidBytes& sid);

// True for the identifiers that stand for the machine's administration:
// Administrators, LocalSystem and the TrustedInstaller service, which own
// the system's folders (the drive's root, "C:\Users").
bool IsAdministration(PSID sid);
