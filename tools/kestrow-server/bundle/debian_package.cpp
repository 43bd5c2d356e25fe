/*
 * Builds the branded launcher's Debian package in a work folder. It copies the program folder to
 * root/opt/<id>, adds the menu entry, hicolor icon and metainfo under usr/share, sets the runtime
 * objects' RPATH and normalizes permissions. It then asks dpkg-shlibdeps for the dependencies and
 * writes DEBIAN/control and DEBIAN/postrm. dpkg-deb builds the .deb inside the work folder, and
 * the path that work.deliver gives for it in `out` is returned.
 */
#include "bundle/debian_package.h"

#include <string>
#include <vector>

#include "bundle/branded_program_folder.h"
#include "bundle/carried_libraries.h"
#include "bundle/external_program.h"
#include "bundle/work_folder.h"
#include "command/command_error.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// Strips trailing newlines and spaces, so "amd64\n" from dpkg becomes "amd64".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// dpkg-shlibdeps reads the package's name from a debian/control beside it.
std::string sharedLibraryDepends(const fs::path& work, const fs::path& programFolder) {
    // Written below shlibs because dpkg-shlibdeps runs with shlibs as its folder and reads
    // debian/control from there.
    WorkFolder::writeFile(work / "shlibs/debian/control",
                          "Source: kestrow-bundle\n\nPackage: kestrow-bundle\nArchitecture: any\n",
                          fs::perms(0644));
    // -O prints the substitution to standard output, and -l adds the program folder to the library
    // search so that its own libraries resolve. Each -e below names an ELF object to scan.
    std::vector<std::string> commandLine = {"dpkg-shlibdeps", "-O", "-l" + programFolder.string()};
    for (const char* object : kRuntimeObjects)
        commandLine.push_back("-e" + (programFolder / object).string());
    const std::string line = trimmed(runProgram(commandLine, work / "shlibs"));
    const std::string key = "shlibs:Depends=";
    // When the output has no "shlibs:Depends=", depends stays empty and controlText writes no
    // Depends line.
    const size_t at = line.find(key);
    std::string depends = at == std::string::npos ? std::string() : line.substr(at + key.size());
    // Qt opens its platform plugins itself, so no linker records them.
    if (depends.find("libqt6gui6") != std::string::npos) depends += ", qt6-qpa-plugins";
    return depends;
}

// Everything the launcher or a root user left in its folder goes with it.
std::string postrmScript(const std::string& id) {
    return "#!/bin/sh\n"
           "set -e\n"
           "if [ \"$1\" = remove ] || [ \"$1\" = purge ]; then\n"
           "  rm -rf /opt/" +
           id +
           "\n"
           "fi\n";
}

std::string controlText(const LauncherIdentity& identity, const std::string& architecture,
                        const std::string& depends, uintmax_t installedKiB) {
    return "Package: " + identity.id + "\n" + "Version: " + identity.version + "\n" +
           "Architecture: " + architecture + "\n" + "Maintainer: " + identity.maintainer + "\n" +
           "Installed-Size: " + std::to_string(installedKiB) + "\n" +
           (depends.empty() ? std::string() : "Depends: " + depends + "\n") +
           "Section: misc\n"
           "Priority: optional\n"
           "Description: Install " +
           identity.name + "\n" + " Downloads " + identity.name +
           " from its publisher, checks it and starts\n" + " its setup.\n";
}

// Rounds up, so 1 byte gives 1 KiB, 1024 bytes give 1 and 1025 bytes give 2. Only regular files
// count.
uintmax_t kibibytesBelow(const fs::path& folder) {
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return (bytes + 1023) / 1024;
}

// Folders 0755; files 0644 unless their owner may run them.
void normalizePermissions(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // A folder, or a file whose owner may run it, becomes 0755. Everything else becomes 0644,
        // whatever group or other bits it had.
        const bool runnable = entry.is_directory() || (fs::status(entry.path()).permissions() &
                                                       fs::perms::owner_exec) != fs::perms::none;
        fs::permissions(entry.path(), runnable ? fs::perms(0755) : fs::perms(0644));
    }
}

}  // namespace

fs::path writeDebianPackage(const LauncherIdentity& identity, const fs::path& programFolder,
                            const MenuIcon& icon, const fs::path& out) {
    // The same architecture string names the package file and goes into its control entry, so the
    // two agree with the building machine.
    const std::string architecture = trimmed(runProgram({"dpkg", "--print-architecture"}));
    const std::string name = identity.id + "_" + identity.version + "_" + architecture + ".deb";
    const WorkFolder work(out, name);
    const fs::path root = work.path() / "root";
    const fs::path opt = root / "opt" / identity.id;
    std::error_code error;
    fs::create_directories(opt.parent_path(), error);
    // The program folder is copied whole, and the RPATH and permission changes below apply only to
    // this copy.
    fs::copy(programFolder, opt, fs::copy_options::recursive, error);
    if (error) throw CommandError("cannot copy the program folder: " + error.message());
    const fs::path share = root / "usr/share";
    WorkFolder::writeFile(share / "applications" / (identity.id + ".desktop"),
                          desktopEntryText(identity, "/opt/" + identity.id + "/kestrow"),
                          fs::perms(0644));
    // This overload throws filesystem_error on failure, unlike the error_code calls around it.
    fs::create_directories(share / "icons/hicolor" / icon.themeFolder() / "apps");
    // Without copy options this fails if the target exists. The file is named after the id so that
    // the entry's Icon= line finds it in the theme.
    fs::copy_file(icon.file,
                  share / "icons/hicolor" / icon.themeFolder() / "apps" / (identity.id + ".png"),
                  error);
    if (error) throw CommandError("cannot copy the icon: " + error.message());
    fs::create_directories(share / "metainfo");
    writeMetainfo(identity, share / "metainfo" / (identity.id + ".metainfo.xml"));
    // A runtime from the self-contained toolkit looks for libraries in the
    // toolkit's own folder; the installed launcher uses the machine's, which
    // its dependencies name.
    for (const char* object : kRuntimeObjects) setRpath(opt / object, "$ORIGIN");
    // Runs on the whole tree before DEBIAN is written, so the postrm keeps the 0755 it is written
    // with.
    normalizePermissions(root);

    // Scans the copies in opt after their RPATH was set, not the original program folder.
    const std::string depends = sharedLibraryDepends(work.path(), opt);
    WorkFolder::writeFile(root / "DEBIAN/control",
                          controlText(identity, architecture, depends, kibibytesBelow(root)),
                          fs::perms(0644));
    WorkFolder::writeFile(root / "DEBIAN/postrm", postrmScript(identity.id), fs::perms(0755));

    const fs::path built = work.path() / name;
    // --root-owner-group records root as owner of every file whoever builds the package, and -Zxz
    // selects xz compression.
    runProgram(
        {"dpkg-deb", "--root-owner-group", "-Zxz", "--build", root.string(), built.string()});
    return work.deliver(name, out);
}

}  // namespace kestrow::server
