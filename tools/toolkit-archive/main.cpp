// Makes the publisher's toolkit self-contained: the installed tree of
// kestrow-server, norv-fetch and the launcher runtime (as `cmake --install`
// lays it out under a prefix) becomes kestrow-<version>-linux-<machine>.tar.gz,
// a folder that runs where it is unpacked, with its own copies of every
// library beyond the machine's.
//   toolkit-archive --installed PREFIX --version V --out DIR
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bundle/branded_program_folder.h"
#include "bundle/carried_libraries.h"
#include "bundle/folder_archive.h"
#include "bundle/work_folder.h"
#include "command/command_error.h"
#include "command/command_options.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrow::server;

// Where the runtime template lies below the prefix, as the install rules put it.
constexpr char kRuntime[] = "lib/kestrow";

fs::path writeToolkitArchive(const fs::path& installed, const std::string& version,
                             const fs::path& out) {
    if (!fs::is_regular_file(installed / "bin/kestrow-server") ||
        !fs::is_regular_file(installed / kRuntime / "kestrow"))
        throw CommandError(installed.string() + " holds no installed toolkit");
    const std::string stem = "kestrow-" + version;
    const std::string name = folderArchiveName("kestrow", version);
    std::error_code error;
    fs::create_directories(out, error);
    const WorkFolder work(out, name);
    const fs::path folder = work.path() / stem;
    fs::copy(installed, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error) throw CommandError("cannot copy " + installed.string() + ": " + error.message());

    // The libraries go where the runtime's programs look beside lib/kestrow,
    // and Qt's plugins beside those libraries as on the machine: a bundle made
    // from this runtime finds both as it finds the machine's.
    std::vector<fs::path> objects = {installed / "bin/kestrow-server",
                                     installed / "bin/norv-fetch"};
    for (const char* object : kRuntimeObjects) objects.push_back(installed / kRuntime / object);
    const bool carriesQt = carryLibraries(
        objects, installed, {.libraries = folder / "lib", .plugins = folder / "lib/qt6/plugins"});
    setRpath(folder / "bin/kestrow-server", "$ORIGIN/../lib");
    setRpath(folder / "bin/norv-fetch", "$ORIGIN/../lib/kestrow:$ORIGIN/../lib");
    for (const char* object : kRuntimeObjects)
        setRpath(folder / kRuntime / object, "$ORIGIN:$ORIGIN/..");
    if (carriesQt)
        WorkFolder::writeFile(folder / kRuntime / "qt.conf", "[Paths]\nPlugins = ../qt6/plugins\n",
                              fs::perms(0644));

    writeFolderArchive(work.path(), stem, work.path() / name);
    return work.deliver(name, out);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const CommandOptions given(std::vector<std::string>(argv + 1, argv + argc),
                                   {"installed", "version", "out"});
        std::cout << "toolkit archive: "
                  << writeToolkitArchive(fs::absolute(given.required("installed")),
                                         given.required("version"),
                                         fs::absolute(given.required("out")))
                         .string()
                  << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "toolkit-archive: " << error.what() << "\n";
        return 1;
    }
}
