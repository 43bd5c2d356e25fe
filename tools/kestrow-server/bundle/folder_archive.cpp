/*
 * Names and writes the tar.gz of a finished folder. The name carries the building machine's
 * architecture from uname, for example "x86_64", and tar runs as a child process.
 */
#include "bundle/folder_archive.h"

#include <sys/utsname.h>

#include "bundle/external_program.h"

namespace kestrow::server {

std::string folderArchiveName(const std::string& stem, const std::string& version) {
    utsname system{};
    ::uname(&system);
    return stem + "-" + version + "-linux-" + system.machine + ".tar.gz";
}

void writeFolderArchive(const std::filesystem::path& parent, const std::string& folderName,
                        const std::filesystem::path& archive) {
    // -C makes the archive hold folderName itself rather than the parent's path.
    runProgram({"tar", "--owner=0", "--group=0", "--numeric-owner", "-czf", archive.string(), "-C",
                parent.string(), folderName});
}

}  // namespace kestrow::server
