/*
 * Loads each package folder below the packages folder into a map keyed by product id. Before a
 * package goes into the map, its description, its folder name and its files' sizes are checked.
 * Later lookups by pid or file name use only the loaded data, and the map's transparent comparator
 * lets find take a string_view without building a string.
 */
#include "package/package_catalog.h"

#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

ServedPackage loadPackage(const fs::path& folder) {
    ServedPackage package{readDescription(folder), folder};
    const std::string folderName = folder.filename().string();
    // The pid must equal the folder name. Folder names in one directory are distinct, so no two
    // packages can share a pid and every package fits into the map below.
    if (package.description.pid != folderName)
        throw CommandError("the package folder " + folder.string() + " holds pid \"" +
                           package.description.pid + "\"; name the folder after its pid");
    const auto check = [&](const char* what, const std::string& name, uint64_t expected) {
        const fs::path file = folder / name;
        std::error_code error;
        // is_regular_file follows links. A missing file, a folder or a failed size read all count
        // as missing, and sizes are compared only after that.
        const bool present = fs::is_regular_file(file, error);
        const uintmax_t size = present ? fs::file_size(file, error) : 0;
        if (!present || error)
            throw CommandError(std::string(what) + " " + file.string() + " is missing");
        if (size != expected)
            throw CommandError(std::string(what) + " " + file.string() + " holds " +
                               std::to_string(size) + " bytes, not the " +
                               std::to_string(expected) + " of package.json");
    };
    for (const PackagePart& part : package.description.parts)
        check("the part", part.file, part.size);
    if (package.description.hasChunkIndex())
        check("the chunk index", package.description.chunks.file, package.description.chunks.size);
    return package;
}

}  // namespace

const PackagePart* ServedPackage::findPart(std::string_view file) const {
    for (const PackagePart& part : description.parts)
        if (part.file == file) return &part;
    return nullptr;
}

std::optional<uint64_t> ServedPackage::servedFileSize(std::string_view file) const {
    // Parts are searched first. readDescription keeps the chunk index's name apart from every part
    // name, so at most one of the two can match.
    if (const PackagePart* part = findPart(file)) return part->size;
    if (description.hasChunkIndex() && description.chunks.file == file)
        return description.chunks.size;
    return std::nullopt;
}

PackageCatalog PackageCatalog::load(const fs::path& packagesFolder) {
    PackageCatalog catalog;
    std::error_code error;
    fs::directory_iterator list(packagesFolder, error);
    // Any iteration error ends the loop and is reported after it, so a read failure throws instead
    // of returning a partial catalog.
    for (; !error && list != fs::directory_iterator(); list.increment(error)) {
        const fs::path& folder = list->path();
        if (folder.filename().string().starts_with(".") || !list->is_directory(error)) continue;
        ServedPackage package = loadPackage(folder);
        catalog.byPid.emplace(package.description.pid, std::move(package));
    }
    if (error)
        throw CommandError("cannot read the packages folder " + packagesFolder.string() + ": " +
                           error.message());
    if (catalog.byPid.empty())
        throw CommandError("the packages folder " + packagesFolder.string() +
                           " holds no package folder");
    return catalog;
}

const ServedPackage* PackageCatalog::find(std::string_view pid) const {
    const auto it = byPid.find(pid);
    return it == byPid.end() ? nullptr : &it->second;
}

}  // namespace kestrow::server
