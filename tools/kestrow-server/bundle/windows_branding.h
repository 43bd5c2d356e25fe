// The publisher's icon and version put into the Windows launcher's
// kestrow.exe at bundle time: windres compiles them from a resource script,
// and the program's resource section is rewritten with them (tools/pe-image),
// since a bundle has the built program, not its objects to link again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bundle/launcher_identity.h"

namespace kestrow::server {

// The four numbers of a Windows version from the publisher's version: its
// leading "N.N.N.N" (at most four numbers, the rest 0), so "2.1~rc1" gives
// 2.1.0.0. Throws CommandError for a number above 65535.
std::array<uint16_t, 4> windowsVersionNumbers(const std::string& version);

// Those four numbers joined by `separator` ("2.1.0.0", or "2,1,0,0" for a
// resource script). Throws CommandError as windowsVersionNumbers does.
std::string windowsVersionText(const std::string& version, char separator);

// An icon file (.ico) holding the PNG image as it is, as Windows Vista and
// later read icons. Throws CommandError when the file cannot be read.
std::string iconFileFromPng(const std::filesystem::path& png);

// The resource script of the launcher's icon (resource 1, as the linker gave
// it) and its version: product and file version, "Install <name>", the id
// and the maintainer's name as the company.
std::string brandingScript(const LauncherIdentity& identity, const std::string& iconFile,
                           const std::string& programFile);

// Rewrites `program` with the icon `png` and the identity's version; the
// work files go into `work`. Returns the icon file made there, which the
// installer shows too. Throws CommandError when windres fails or the program
// is no Windows program.
std::filesystem::path brandWindowsProgram(const std::filesystem::path& program,
                                          const LauncherIdentity& identity,
                                          const std::filesystem::path& png,
                                          const std::filesystem::path& work);

}  // namespace kestrow::server
