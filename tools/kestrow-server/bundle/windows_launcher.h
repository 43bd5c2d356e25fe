// The publisher's branded Windows launcher: the program folder as a zip that
// runs where it is unpacked, and its NSIS installer, both made on Linux from
// the Windows runtime template (an unpacked kestrow-<version>-windows-x86_64.zip
// or a Windows build's bin/).
#pragma once

#include <filesystem>
#include <ostream>

#include "bundle/authenticode.h"
#include "bundle/branded_program_folder.h"
#include "bundle/launcher_identity.h"

namespace kestrow::server {

// The launcher program of a Windows runtime template.
inline constexpr char kWindowsLauncher[] = "kestrow.exe";

// Throws CommandError when the runtime has no kestrow.exe or uitexts.xml, or
// the skin is missing or has no layout.
void checkWindowsRuntime(const BrandingSources& sources);

struct WindowsLauncher {
    std::filesystem::path programFolder;  // "<id>-<version>-windows-x86_64.zip"
    std::filesystem::path installer;      // "<id>-<version>-windows-x86_64-setup.exe"
};

// Writes both into `out`: kestrow.exe with the publisher's icon and version,
// the DLLs it imports from the runtime, uitexts.xml and the publisher's
// files; with a signing key every program of the folder, the uninstaller and
// the installer signed. Each is made under a temporary name; when anything
// fails, neither is left in `out`. Throws CommandError.
WindowsLauncher writeWindowsLauncher(const LauncherIdentity& identity,
                                     const BrandingSources& sources, const SigningKey& signing,
                                     const std::filesystem::path& out);

}  // namespace kestrow::server
