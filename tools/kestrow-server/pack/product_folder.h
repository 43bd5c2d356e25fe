// The content of a product folder that `pack` puts into its zip archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrow::server {

struct ProductEntry {
    std::string name;  // path below the product folder, "/"-separated
    std::filesystem::file_type type = std::filesystem::file_type::regular;  // or directory, symlink
};

// Every file, folder and link below `folder`, links not followed, sorted by
// name (so a folder comes before what it holds, and the archive is the same
// for the same folder). Throws CommandError when a folder cannot be read or
// holds anything else (a pipe, a socket, a device).
std::vector<ProductEntry> listProductFolder(const std::filesystem::path& folder);

// True when the list holds at least one regular file.
bool holdsFile(const std::vector<ProductEntry>& entries);

}  // namespace kestrow::server
