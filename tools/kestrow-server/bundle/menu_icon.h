// The branded launcher's menu icon: a square PNG of at least 256x256 pixels,
// which desktops take from the hicolor theme's folder of its size.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::server {

struct MenuIcon {
    std::filesystem::path file;
    int size = 0;  // width and height in pixels
    // "<size>x<size>": the icon theme folder it belongs in.
    std::string themeFolder() const;
};

// Reads the PNG header of `file`. Throws CommandError when the file is
// missing, no PNG, not square, or smaller than 256x256.
MenuIcon readMenuIcon(const std::filesystem::path& file);

}  // namespace kestrow::server
