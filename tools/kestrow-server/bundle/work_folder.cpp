#include "bundle/work_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "command/command_error.h"

namespace kestrow::server {

WorkFolder::WorkFolder(const std::filesystem::path& parent, const std::string& stem) {
    std::string pattern = (parent / ("." + stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw CommandError("cannot write to " + parent.string() + ": " + std::strerror(errno));
    root = pattern;
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace kestrow::server
