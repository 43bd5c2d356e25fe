/*
 * Manages a temporary folder that holds a bundle while it is built. The folder is created with
 * mkdtemp beside the output and removed with everything in it by the destructor, which ignores
 * errors. deliver renames a finished file from it into the output folder.
 */
#include "bundle/work_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "command/command_error.h"
#include "files/file_replace.h"

namespace kestrow::server {

WorkFolder::WorkFolder(const std::filesystem::path& parent, const std::string& stem) {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern's buffer becomes the folder's
    // name; the leading dot hides the folder from plain listings.
    std::string pattern = (parent / ("." + stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw CommandError("cannot write to " + parent.string() + ": " + std::strerror(errno));
    root = pattern;
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void WorkFolder::writeFile(const std::filesystem::path& file, const std::string& content,
                           std::filesystem::perms mode) {
    std::error_code error;
    // Missing parent folders are made first, so callers need not create them.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error || !norv::files::replaceFileContent(file, content))
        throw CommandError("cannot write " + file.string());
    std::filesystem::permissions(file, mode, error);
}

std::filesystem::path WorkFolder::deliver(const std::string& name,
                                          const std::filesystem::path& out) const {
    const std::filesystem::path finished = out / name;
    std::error_code error;
    std::filesystem::rename(root / name, finished, error);
    if (error) throw CommandError("cannot write " + finished.string() + ": " + error.message());
    return finished;
}

}  // namespace kestrow::server
