/*
 * Relies on the system's access check for write permission on the folder.
 */
#include <unistd.h>

#include "files/folder_access.h"

namespace norv::files {

bool mayCreateFilesIn(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace norv::files
