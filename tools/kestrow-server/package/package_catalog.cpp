#include "package/package_catalog.h"

#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

ServedPackage loadPackage(const fs::path& folder) {
    ServedPackage package{readDescription(folder), folder};
    const std::string folderName = folder.filename().string();
    if (package.description.pid != folderName)
        throw CommandError("the package folder " + folder.string() + " holds pid \"" +
                           package.description.pid + "\"; name the folder after its pid");
    for (const PackagePart& part : package.description.parts) {
        const fs::path file = folder / part.file;
        std::error_code error;
        const bool present = fs::is_regular_file(file, error);
        const uintmax_t size = present ? fs::file_size(file, error) : 0;
        if (!present || error) throw CommandError("the part " + file.string() + " is missing");
        if (size != part.size)
            throw CommandError("the part " + file.string() + " holds " + std::to_string(size) +
                               " bytes, not the " + std::to_string(part.size) + " of package.json");
    }
    return package;
}

}  // namespace

const PackagePart* ServedPackage::findPart(std::string_view file) const {
    for (const PackagePart& part : description.parts)
        if (part.file == file) return &part;
    return nullptr;
}

PackageCatalog PackageCatalog::load(const fs::path& packagesFolder) {
    PackageCatalog catalog;
    std::error_code error;
    fs::directory_iterator list(packagesFolder, error);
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
