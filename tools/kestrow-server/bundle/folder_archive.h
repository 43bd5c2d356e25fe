// A finished folder as the tar.gz a user unpacks where the program is to run.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::server {

// "<stem>-<version>-linux-<machine>.tar.gz", the machine as uname names it.
std::string folderArchiveName(const std::string& stem, const std::string& version);

// Writes `archive` holding `parent`/`folderName` (under that name), owned by
// root as a release is. Throws CommandError.
void writeFolderArchive(const std::filesystem::path& parent, const std::string& folderName,
                        const std::filesystem::path& archive);

}  // namespace kestrow::server
