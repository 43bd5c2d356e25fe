// The per-user autostart entry that brings the launcher back after a shutdown
// it requested: the desktop's autostart file
// "$XDG_CONFIG_HOME/autostart/Kestrow.desktop" (XDG_CONFIG_HOME defaults to
// ~/.config; a branded launcher's is "<product id>.desktop"), which runs the
// program folder's kestrow. Failures are silent: an
// entry that cannot be written or removed stays as it was. UI thread.
#pragma once

#include <filesystem>
#include <string>

// Writes (or rewrites) the entry, creating the autostart folder when needed.
void EnableAutostart();
// Removes the entry; nothing when there is none.
void DisableAutostart();

// Where the entry lies; empty when neither XDG_CONFIG_HOME nor a home folder
// is known.
std::filesystem::path AutostartEntryPath();
// The entry's file name for the launcher of `productId`
// (NorvUserPlaces::ProductId): each branded launcher has its own, so that one
// starting up never removes the entry another wrote before a shutdown.
std::string AutostartEntryName(const std::wstring& productId);
// The Exec value that runs `program` with no arguments: quoted and escaped as
// the desktop entry format asks when the path holds spaces or reserved
// characters.
std::string AutostartExecValue(const std::string& program);
