#include <windows.h>

#include <string>

#include "files/tree_removal.h"

namespace norv::files {

namespace {

// `path` is in the long form (nativeTreePath), so that every path below it
// is too.
void removeBelow(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        ::DeleteFileW(path.c_str());
        return;
    }
    // A link or junction to a folder goes as it is; what it names stays.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") removeBelow(path + L"\\" + name);
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
    }
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::filesystem::path& folder) { removeBelow(folder.native()); }

}  // namespace norv::files
