/*
 * Calls remove_all, which deletes links without following them, and ignores its errors.
 */
#include "files/tree_removal.h"

namespace norv::files {

void removeTree(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace norv::files
