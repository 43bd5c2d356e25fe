/*
 * Builds the portable tar.gz from a finished program folder. The folder is copied into a work
 * folder under the id's name. The runtime's libraries and plugins are carried into lib/ and
 * plugins/, and the RPATHs of the three program files are pointed at them. share/ gets the menu
 * entry, which install.sh completes with an Exec line when the user runs it. The archive is packed
 * inside the work folder and renamed into `out` only once whole; on any throw the work folder's
 * destructor removes everything, so nothing half-made appears in `out`.
 */
#include "bundle/portable_archive.h"

#include <string>
#include <vector>

#include "bundle/branded_program_folder.h"
#include "bundle/carried_libraries.h"
#include "bundle/folder_archive.h"
#include "bundle/work_folder.h"
#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// Adds (or removes) the menu entry and icon for the user who runs it. The
// Exec line is written here, for the folder the script lies in now.
std::string installScript(const std::string& id, const MenuIcon& icon) {
    // The case compares all arguments joined, so only exactly "--user" or "--user --remove" pass
    // and anything else exits with 2. Icon and entry are each written as a .new file and moved
    // over the old one, so a failed copy never leaves a half-written file in their place.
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

fs::path writePortableArchive(const LauncherIdentity& identity, const fs::path& runtime,
                              const fs::path& programFolder, const MenuIcon& icon,
                              const fs::path& out) {
    const std::string name = folderArchiveName(identity.id, identity.version);
    // The work folder lies inside `out`, so the deliver call at the end is a rename within one
    // file system.
    const WorkFolder work(out, name);
    const fs::path folder = work.path() / identity.id;
    std::error_code error;
    fs::copy(programFolder, folder, fs::copy_options::recursive, error);
    if (error) throw CommandError("cannot copy the program folder: " + error.message());

    // Looked up from the runtime's own files: a runtime that carries its
    // libraries (the self-contained toolkit) finds them relative to itself,
    // which a copy elsewhere would not.
    std::vector<fs::path> programs;
    for (const char* object : kRuntimeObjects) programs.push_back(runtime / object);
    const bool carriesQt = carryLibraries(
        programs, runtime, {.libraries = folder / "lib", .plugins = folder / "plugins"});
    // kestrow and libkestrow-desktop.so look in their own folder and then lib/, while
    // libnorvcore.so, which lies beside them, looks only in lib/.
    setRpath(folder / "kestrow", "$ORIGIN:$ORIGIN/lib");
    setRpath(folder / "libnorvcore.so", "$ORIGIN/lib");
    setRpath(folder / "libkestrow-desktop.so", "$ORIGIN:$ORIGIN/lib");
    if (carriesQt)
        WorkFolder::writeFile(folder / "qt.conf", "[Paths]\nPlugins = plugins\n", fs::perms(0644));

    // The error is not checked here: writeFile makes the folder again and throws if it cannot.
    fs::create_directories(folder / "share", error);
    WorkFolder::writeFile(folder / "share" / (identity.id + ".desktop"),
                          desktopEntryText(identity, ""), fs::perms(0644));
    WorkFolder::writeFile(folder / "install.sh", installScript(identity.id, icon), fs::perms(0755));

    // writeFolderArchive packs the `<id>` folder of the work folder into `built`, which is the
    // file `name` that deliver then renames into `out`.
    const fs::path built = work.path() / name;
    writeFolderArchive(work.path(), identity.id, built);
    return work.deliver(name, out);
}

}  // namespace kestrow::server
