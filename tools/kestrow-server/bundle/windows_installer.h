// The branded launcher's Windows installer, made on Linux with NSIS
// (makensis): a per-user install without elevation into
// %LOCALAPPDATA%\Programs\<id>, the Start menu shortcut "Install <name>", and
// the entry in Apps & features (HKCU\...\Uninstall\<id>) whose uninstaller
// removes the folder, the shortcut and the entry.
#pragma once

#include <filesystem>
#include <string>

#include "bundle/authenticode.h"
#include "bundle/launcher_identity.h"

namespace kestrow::server {

// The installer tool's script for the finished program folder `programFolder`
// (its kestrow.exe the shortcut's target), the icon file `icon`, written to
// `installer`. With a signing key, the uninstaller the installer carries is
// signed as makensis writes it.
std::string installerScript(const LauncherIdentity& identity,
                            const std::filesystem::path& programFolder,
                            const std::filesystem::path& icon,
                            const std::filesystem::path& installer, const SigningKey& signing);

// The Start menu shortcut's file name: "Install <name>.lnk", with the
// characters Windows refuses in file names replaced by "_".
std::string shortcutName(const std::string& name);

// Writes the script into `work` and runs makensis on it. Throws CommandError
// with makensis's message when it fails.
void writeInstaller(const LauncherIdentity& identity, const std::filesystem::path& programFolder,
                    const std::filesystem::path& icon, const std::filesystem::path& installer,
                    const SigningKey& signing, const std::filesystem::path& work);

}  // namespace kestrow::server
