// The branded launcher as a self-contained tar.gz: a folder that runs where
// it is unpacked, on a machine with none of the launcher's dependencies
// installed. It carries its own copies of every library beyond the
// machine's own (bundled_libraries.h) in lib/, and Qt's platform plugins in
// plugins/; RPATHs relative to each file ($ORIGIN) find them, so no library
// of the system is loaded in place of a bundled one. install.sh --user adds
// the menu entry and icon under ~/.local/share; --user --remove takes them
// away again.
#pragma once

#include <filesystem>

#include "bundle/launcher_identity.h"
#include "bundle/menu_icon.h"

namespace kestrow::server {

// Writes "<out>/<id>-<version>-linux-<machine>.tar.gz" (the folder "<id>/"
// inside) from the finished program folder, made from the runtime template
// `runtime`, and returns its path. Built under a temporary name and renamed
// when complete. Throws CommandError when a tool fails, a library is
// missing, or a file cannot be written.
std::filesystem::path writePortableArchive(const LauncherIdentity& identity,
                                           const std::filesystem::path& runtime,
                                           const std::filesystem::path& programFolder,
                                           const MenuIcon& icon, const std::filesystem::path& out);

}  // namespace kestrow::server
