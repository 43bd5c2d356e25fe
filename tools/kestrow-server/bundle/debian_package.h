// The branded launcher as a Debian package: the program folder in /opt/<id>,
// its menu entry, icon and AppStream metainfo, dependencies found by
// dpkg-shlibdeps, built with dpkg-deb.
#pragma once

#include <filesystem>

#include "bundle/launcher_identity.h"
#include "bundle/menu_icon.h"

namespace kestrow::server {

// Writes "<out>/<id>_<version>_<arch>.deb" from the finished program folder
// and returns its path. The package is built under a temporary name and
// renamed when complete; an existing package of that name is replaced only
// then. Removing the package removes /opt/<id> with whatever is left in it.
// Throws CommandError when a tool fails or a file cannot be written.
std::filesystem::path writeDebianPackage(const LauncherIdentity& identity,
                                         const std::filesystem::path& programFolder,
                                         const MenuIcon& icon, const std::filesystem::path& out);

}  // namespace kestrow::server
