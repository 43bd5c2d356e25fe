#include "files/folder_tree.h"

#include <filesystem>

#include "files/native_path.h"
#include "files/path_separator.h"
#include "files/tree_removal.h"

namespace norv::files {

namespace {

// "dir/" resolves a link named dir where "dir" names the link itself.
std::wstring withoutTrailingSeparators(std::wstring path) {
    while (path.size() > 1 && isPathSeparator(path.back())) path.pop_back();
    return path;
}

}  // namespace

bool isFolder(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code error;
    return std::filesystem::is_directory(nativePath(path), error);
}

bool createFolderTree(const std::wstring& path) {
    if (isFolder(path)) return true;
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(nativePath(path), error);
    return isFolder(path);
}

bool removeFolderTree(const std::wstring& path) {
    const std::wstring folder = withoutTrailingSeparators(path);
    if (folder.empty()) return true;
    // Never the whole file system ("/", "C:\"), whatever a caller passes.
    if (!nativePath(folder).has_relative_path()) return false;
    // Its inside may pass the old Windows limit even where the folder does not.
    const std::filesystem::path native = nativeTreePath(folder);
    removeTree(native);
    std::error_code error;
    return !std::filesystem::exists(std::filesystem::symlink_status(native, error));
}

}  // namespace norv::files
