/*
 * Assembles the branded Windows launcher in a work folder. The runtime's kestrow.exe, uitexts.xml,
 * the DLLs the launcher imports and the publisher's files are copied in. kestrow.exe is then
 * branded, and the programs are signed when a key is given. The zip and the installer are both
 * made from that same folder. Both are renamed into `out` only at the end, and the zip is removed
 * again when the installer cannot follow it.
 */
#include "bundle/windows_launcher.h"

#include "bundle/windows_branding.h"
#include "bundle/windows_installer.h"
#include "bundle/work_folder.h"
#include "command/command_error.h"
#include "pack/folder_zip.h"
#include "pe-image/carried_dlls.h"
#include "pe-image/pe_image.h"

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

constexpr char kTexts[] = "uitexts.xml";

}  // namespace

void checkWindowsRuntime(const BrandingSources& sources) {
    for (const char* name : {kWindowsLauncher, kTexts})
        if (!fs::is_regular_file(sources.runtime / name))
            throw CommandError("the runtime " + sources.runtime.string() + " has no " + name +
                               " (give the Windows runtime with --runtime: an unpacked "
                               "kestrow-<version>-windows-x86_64.zip)");
    checkSkin(sources);
}

WindowsLauncher writeWindowsLauncher(const LauncherIdentity& identity,
                                     const BrandingSources& sources, const SigningKey& signing,
                                     const fs::path& out) {
    const std::string stem = identity.id + "-" + identity.version + "-windows-x86_64";
    const WorkFolder work(out, stem);
    // The zip holds the folder under the id's name, alone in its parent.
    const fs::path parent = work.path() / "folder";
    const fs::path folder = parent / identity.id;
    copyRuntimeFile(sources, kWindowsLauncher, folder);
    copyRuntimeFile(sources, kTexts, folder);
    try {
        // carriedDlls resolves the launcher's imports against the runtime folder, and each DLL
        // found is copied by its file name.
        for (const auto& [name, file] :
             pe::carriedDlls({sources.runtime / kWindowsLauncher}, {sources.runtime}))
            copyRuntimeFile(sources, file.filename(), folder);
    } catch (const pe::PeError& error) {
        throw CommandError(error.what());
    }
    copyPublisherFiles(sources, identity.id, folder);
    // Branding rewrites kestrow.exe, so it has to come before signing: a signature made earlier
    // would not match the rewritten file.
    const fs::path icon =
        brandWindowsProgram(folder / kWindowsLauncher, identity, iconOf(sources), work.path());
    if (signing.given())
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".exe" || extension == ".dll")
                signProgram(signing, entry.path(), identity.name);
        }

    const std::string zipName = stem + ".zip";
    const std::string installerName = stem + "-setup.exe";
    // The zip is made after signing, so it carries the signed files, and it is made from `parent`,
    // so its only entry is the <id> folder.
    writeFolderZipFile(parent, work.path() / zipName);
    writeInstaller(identity, folder, icon, work.path() / installerName, signing, work.path());
    // The installer can be signed only once makensis has written it.
    if (signing.given())
        signProgram(signing, work.path() / installerName, "Set up " + identity.name);

    WindowsLauncher made;
    made.programFolder = work.deliver(zipName, out);
    // When the second rename fails, the zip already delivered is removed, so that neither file is
    // left.
    try {
        made.installer = work.deliver(installerName, out);
    } catch (const CommandError&) {
        std::error_code ignored;
        fs::remove(made.programFolder, ignored);
        throw;
    }
    return made;
}

}  // namespace kestrow::server
