/*
 * Fills a launcher's program folder with the runtime's own files, copied unchanged, and then the
 * publisher's icon, config and skin. An unset icon or skin falls back to the runtime's.
 * checkBrandingSources tests the same sources the copies read, and makeBrandedProgramFolder does
 * all the copying through copyRuntimeFile and copyPublisherFiles.
 */
#include "bundle/branded_program_folder.h"

#include "bundle/publisher_config.h"
#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// The runtime's own files, copied as they are.
constexpr std::array<const char*, 4> kRuntimeFiles = {kRuntimeObjects[0], kRuntimeObjects[1],
                                                      kRuntimeObjects[2], "uitexts.xml"};
// The one window package the launcher loads.
constexpr char kWindowPackage[] = "xar/Kestrow";

fs::path skinOf(const BrandingSources& sources) {
    // An empty skin means the runtime's own skin, at runtime/xar/Kestrow.
    return sources.skin.empty() ? sources.runtime / kWindowPackage : sources.skin;
}

void copyInto(const fs::path& from, const fs::path& to, fs::copy_options options = {}) {
    // Parent folders are made first because fs::copy does not create them. With default options,
    // fs::copy also fails on an existing destination file, so a second copy into the same folder
    // throws.
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!error) fs::copy(from, to, options, error);
    if (error)
        throw CommandError("cannot copy " + from.string() + " to " + to.string() + ": " +
                           error.message());
}

}  // namespace

void checkBrandingSources(const BrandingSources& sources) {
    for (const char* name : kRuntimeFiles)
        if (!fs::is_regular_file(sources.runtime / name))
            throw CommandError("the runtime " + sources.runtime.string() + " has no " + name +
                               " (give the launcher runtime with --runtime)");
    checkSkin(sources);
}

void checkSkin(const BrandingSources& sources) {
    // The skin must be a folder holding layout/layout.xml.
    const fs::path skin = skinOf(sources);
    if (!fs::is_directory(skin))
        throw CommandError("the skin " + skin.string() + " does not exist");
    if (!fs::is_regular_file(skin / "layout/layout.xml"))
        throw CommandError("the skin " + skin.string() + " has no layout/layout.xml");
}

fs::path iconOf(const BrandingSources& sources) {
    return sources.icon.empty() ? sources.runtime / "icon.png" : sources.icon;
}

void makeBrandedProgramFolder(const BrandingSources& sources, const std::string& id,
                              const fs::path& folder) {
    // Runtime files are copied first, then the publisher's.
    for (const char* name : kRuntimeFiles) copyRuntimeFile(sources, name, folder);
    copyPublisherFiles(sources, id, folder);
}

void copyRuntimeFile(const BrandingSources& sources, const fs::path& name, const fs::path& folder) {
    copyInto(sources.runtime / name, folder / name);
}

void copyPublisherFiles(const BrandingSources& sources, const std::string& id,
                        const fs::path& folder) {
    // The icon is always named icon.png, and the skin always lands at xar/Kestrow in the folder,
    // whatever their source names.
    copyInto(iconOf(sources), folder / "icon.png");
    writeBrandedConfig(sources.config, id, folder / "config.xml");
    copyInto(skinOf(sources), folder / kWindowPackage, fs::copy_options::recursive);
}

}  // namespace kestrow::server
