/*
 * Lists every file, folder and link below a folder, as names relative to it with their types and
 * without following links, sorted by name.
 */
#include "pack/product_folder.h"

#include <algorithm>

#include "command/command_error.h"

namespace kestrow::server {

std::vector<ProductEntry> listProductFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<ProductEntry> entries;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    // Errors stop the walk through `error` instead of throwing, and the one test after the loop
    // reports them.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::path& path = walk->path();
        const fs::file_type type = walk->symlink_status(error).type();
        if (error) break;
        if (type != fs::file_type::regular && type != fs::file_type::directory &&
            type != fs::file_type::symlink)
            throw CommandError("cannot pack " + path.string() +
                               ": only files, folders and links can be packed");
        // For folder /p and path /p/bin/run the name is "bin/run", with "/" as separator.
        entries.push_back({path.lexically_relative(folder).generic_string(), type});
    }
    if (error) throw CommandError("cannot read " + folder.string() + ": " + error.message());
    // As a prefix sorts first, a folder comes before its contents.
    std::sort(entries.begin(), entries.end(),
              [](const ProductEntry& a, const ProductEntry& b) { return a.name < b.name; });
    return entries;
}

// Folders and links alone do not count.
bool holdsFile(const std::vector<ProductEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const ProductEntry& entry) {
        return entry.type == std::filesystem::file_type::regular;
    });
}

}  // namespace kestrow::server
