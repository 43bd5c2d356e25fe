#include "bundle/portable_archive.h"

#include <sys/utsname.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundled_libraries.h"
#include "bundle/external_program.h"
#include "bundle/work_folder.h"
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

std::string machineName() {
    utsname system{};
    ::uname(&system);
    return system.machine;
}

void copyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!error) fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) throw CommandError("cannot copy " + from.string() + ": " + error.message());
}

void setRunPath(const fs::path& object, const std::string& runPath) {
    runProgram({"patchelf", "--set-rpath", runPath, object.string()});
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

// Adds (or removes) the menu entry and icon for the user who runs it. The
// Exec line is written here, for the folder the script lies in now.
std::string installScript(const std::string& id, const MenuIcon& icon) {
    return "#!/bin/sh\n"
           "# Adds this launcher's menu entry and icon for you (--user), or takes them\n"
           "# away again (--user --remove). Nothing outside ~/.local/share is touched.\n"
           "set -eu\n"
           "id='" +
           id +
           "'\n"
           "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
           "data=\"${XDG_DATA_HOME:-$HOME/.local/share}\"\n"
           "entry=\"$data/applications/$id.desktop\"\n"
           "icon=\"$data/icons/hicolor/" +
           icon.themeFolder() +
           "/apps/$id.png\"\n"
           "case \"$*\" in\n"
           "  '--user') ;;\n"
           "  '--user --remove') rm -f \"$entry\" \"$icon\"; exit 0 ;;\n"
           "  *) echo 'usage: install.sh --user [--remove]' >&2; exit 2 ;;\n"
           "esac\n"
           "mkdir -p \"$data/applications\" \"$(dirname \"$icon\")\"\n"
           "cp \"$here/icon.png\" \"$icon.new\" && mv \"$icon.new\" \"$icon\"\n"
           "# Exec: the path quoted for the command line ('\"', '`', '$' and '\\' escaped),\n"
           "# then the entry format's own escapes ('\\' doubled, '%' doubled).\n"
           "program=$(printf '%s' \"$here/kestrow\" | sed -e 's/%/%%/g' -e 's/[\\\\\"`$]/\\\\&/g' "
           "-e 's/\\\\/\\\\\\\\/g')\n"
           "{ cat \"$here/share/$id.desktop\"; printf 'Exec=\"%s\"\\n' \"$program\"; } > "
           "\"$entry.new\"\n"
           "mv \"$entry.new\" \"$entry\"\n";
}

}  // namespace

fs::path writePortableArchive(const LauncherIdentity& identity, const fs::path& programFolder,
                              const MenuIcon& icon, const fs::path& out) {
    const std::string name =
        identity.id + "-" + identity.version + "-linux-" + machineName() + ".tar.gz";
    const WorkFolder work(out, name);
    const fs::path folder = work.path() / identity.id;
    std::error_code error;
    fs::copy(programFolder, folder, fs::copy_options::recursive, error);
    if (error) throw CommandError("cannot copy the program folder: " + error.message());

    const std::vector<fs::path> programs = {folder / "kestrow", folder / "libnorvcore.so",
                                            folder / "libkestrow-desktop.so"};
    std::vector<fs::path> libraries = librariesToBundle(programs, folder);
    const auto plugins = qtPluginsFor(libraries);
    std::vector<fs::path> pluginFiles;
    for (const auto& [source, place] : plugins) {
        copyFile(source, folder / "plugins" / place);
        pluginFiles.push_back(folder / "plugins" / place);
    }
    for (const fs::path& library : librariesToBundle(pluginFiles, folder))
        if (std::ranges::find(libraries, library) == libraries.end()) libraries.push_back(library);
    for (const fs::path& library : libraries) {
        copyFile(library, folder / "lib" / library.filename());
        setRunPath(folder / "lib" / library.filename(), "$ORIGIN");
    }
    for (const fs::path& plugin : pluginFiles) setRunPath(plugin, "$ORIGIN/../../lib");
    setRunPath(folder / "kestrow", "$ORIGIN:$ORIGIN/lib");
    setRunPath(folder / "libnorvcore.so", "$ORIGIN/lib");
    setRunPath(folder / "libkestrow-desktop.so", "$ORIGIN:$ORIGIN/lib");
    if (!plugins.empty())
        WorkFolder::writeFile(folder / "qt.conf", "[Paths]\nPlugins = plugins\n", fs::perms(0644));

    fs::create_directories(folder / "share", error);
    WorkFolder::writeFile(folder / "share" / (identity.id + ".desktop"),
                          desktopEntryText(identity, ""), fs::perms(0644));
    WorkFolder::writeFile(folder / "install.sh", installScript(identity.id, icon), fs::perms(0755));

    const fs::path built = work.path() / name;
    runProgram({"tar", "--owner=0", "--group=0", "--numeric-owner", "-czf", built.string(), "-C",
                work.path().string(), identity.id});
    return work.deliver(name, out);
}

}  // namespace kestrow::server
