// What names a branded launcher in the system: its product id (folder,
// package and menu entry name), the product name its menu entry shows, and
// its version; with the texts of its menu entry and AppStream description.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::server {

struct LauncherIdentity {
    std::string id;
    std::string name;
    std::string version;
    std::string date;  // of the release, "YYYY-MM-DD"
    // "Name <address>", the Debian package's Maintainer: who its users write to.
    std::string maintainer;
};

// The maintainer's name without the address: the company that Windows shows
// for the launcher ("Game Studio <releases@game.example>" gives "Game Studio").
std::string companyName(const LauncherIdentity& identity);

// The menu entry "<id>.desktop" that runs `program`: "Install <name>", no
// terminal, the icon by the id's name. Without a program, no Exec line: the
// portable folder's install.sh adds it for the folder it lies in.
std::string desktopEntryText(const LauncherIdentity& identity, const std::string& program);

// Writes the AppStream metainfo of the menu entry ("<id>.metainfo.xml")
// into `file`. Throws CommandError when it cannot be written.
void writeMetainfo(const LauncherIdentity& identity, const std::filesystem::path& file);

}  // namespace kestrow::server
