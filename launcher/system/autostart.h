// The per-user autostart entry that brings the launcher back after a shutdown
// it requested, which runs the program folder's kestrow. On Linux the
// desktop's autostart file "$XDG_CONFIG_HOME/autostart/Kestrow.desktop"
// (XDG_CONFIG_HOME defaults to ~/.config; a branded launcher's is
// "<product id>.desktop"); on Windows the value "Kestrow" (a branded
// launcher's: its product id) of the key
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run. Failures
// are silent: an entry that cannot be written or removed stays as it was. UI
// thread.
#pragma once

#include <filesystem>
#include <string>

// Writes (or rewrites) the entry, creating the autostart folder when needed.
void EnableAutostart();
// Removes the entry; nothing when there is none.
void DisableAutostart();

// Where the entry file lies; empty when neither XDG_CONFIG_HOME nor a home
// folder is known. Linux only: the registry holds Windows's entry.
std::filesystem::path AutostartEntryPath();
// The entry's file name (Linux) or value name (Windows) for the launcher of
// `productId` (NorvUserPlaces::ProductId): each branded launcher has its own,
// so that one starting up never removes the entry another wrote before a
// shutdown.
std::string AutostartEntryName(const std::wstring& productId);
// What the entry runs for `program` with no arguments. Linux: the Exec
// value, quoted and escaped as the desktop entry format asks when the path
// holds spaces or reserved characters. Windows: the path in double quotes,
// so that a space in it never splits it into a program and arguments.
std::string AutostartExecValue(const std::string& program);
