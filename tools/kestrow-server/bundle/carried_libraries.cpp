#include "bundle/carried_libraries.h"

#include <algorithm>
#include <string>
#include <utility>

#include "bundle/bundled_libraries.h"
#include "bundle/external_program.h"
#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// The platform plugins a desktop window needs (X11, and Qt's offscreen
// platform for machines without a display) and the GL integrations the X11
// one loads; beside libQt6Core, as Debian installs them.
constexpr const char* kQtPlugins[] = {"platforms/libqxcb.so", "platforms/libqoffscreen.so",
                                      "xcbglintegrations/libqxcb-glx-integration.so",
                                      "xcbglintegrations/libqxcb-egl-integration.so"};

void copyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!error) fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) throw CommandError("cannot copy " + from.string() + ": " + error.message());
}

// The Qt plugins beside the Qt the program uses; none when it uses no Qt.
std::vector<std::pair<fs::path, std::string>> qtPluginsFor(const std::vector<fs::path>& libraries) {
    std::vector<std::pair<fs::path, std::string>> plugins;
    for (const fs::path& library : libraries) {
        if (library.filename() != "libQt6Core.so.6") continue;
        const fs::path folder = library.parent_path() / "qt6/plugins";
        for (const char* plugin : kQtPlugins)
            if (fs::exists(folder / plugin)) plugins.emplace_back(folder / plugin, plugin);
    }
    return plugins;
}

}  // namespace

void setRpath(const fs::path& object, const std::string& searchPath) {
    runProgram({"patchelf", "--force-rpath", "--set-rpath", searchPath, object.string()});
}

bool carryLibraries(const std::vector<fs::path>& objects, const fs::path& ownFolder,
                    const CarriedLibraryPlaces& places) {
    std::vector<fs::path> libraries = librariesToBundle(objects, ownFolder);
    // The plugins' needs are looked up where they lie, like the objects'.
    std::vector<fs::path> pluginSources, pluginFiles;
    for (const auto& [source, place] : qtPluginsFor(libraries)) {
        copyFile(source, places.plugins / place);
        pluginSources.push_back(source);
        pluginFiles.push_back(places.plugins / place);
    }
    for (const fs::path& library : librariesToBundle(pluginSources, ownFolder))
        if (std::ranges::find(libraries, library) == libraries.end()) libraries.push_back(library);
    for (const fs::path& library : libraries) {
        copyFile(library, places.libraries / library.filename());
        setRpath(places.libraries / library.filename(), "$ORIGIN");
    }
    for (const fs::path& plugin : pluginFiles)
        setRpath(plugin,
                 "$ORIGIN/" + places.libraries.lexically_relative(plugin.parent_path()).string());
    return !pluginFiles.empty();
}

}  // namespace kestrow::server
