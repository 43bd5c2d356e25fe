#include "system/usable_drives.h"

#include <algorithm>

#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"

namespace fs = std::filesystem;

namespace {

// Repeated and trailing separators do not make another folder: "/media//usb/"
// is the root "/media/usb".
fs::path comparable(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

// True when a new folder can be made in the root. The probe is removed at
// once; a folder of that name that was already there is neither counted nor
// touched.
bool acceptsNewFolder(const fs::path& root) {
    const fs::path probe = root / pathFromWide(L"__kestrow__" + NorvAPI::RandStr(32, 1));
    std::error_code error;
    if (!fs::create_directory(probe, error)) return false;
    fs::remove(probe, error);
    return true;
}

}  // namespace

bool DownloadFolderWritable(const std::wstring& folder) {
    fs::path existing = pathFromWide(folder).lexically_normal();
    std::error_code error;
    while (!existing.empty() && !fs::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    return fs::is_directory(existing, error) && acceptsNewFolder(existing);
}

void ListUsableDrives(std::vector<DriveInfo>& list, DriveSource& source) {
    for (const fs::path& root : source.roots()) {
        if (!acceptsNewFolder(root)) continue;
        const std::optional<DriveSpace> space = source.space(root);
        if (space)
            list.push_back({wideFromPath(root), space->totalBytes, space->freeBytes});
    }
    std::stable_sort(list.begin(), list.end(), [](const DriveInfo& a, const DriveInfo& b) {
        if (a.freeBytes != b.freeBytes) return a.freeBytes > b.freeBytes;
        return a.totalBytes > b.totalBytes;
    });
}

void ListUsableDrives(std::vector<DriveInfo>& list) {
    ListUsableDrives(list, *makeSystemDriveSource());
}

std::wstring DownloadFolderFor(const std::wstring& folder, DriveSource& source) {
    const fs::path wanted = comparable(pathFromWide(folder));
    if (wanted.empty()) return folder;
    for (const fs::path& root : source.roots()) {
        if (comparable(root) == wanted) return DownloadFolderOnDrive(wideFromPath(wanted));
    }
    return folder;
}

std::wstring DownloadFolderFor(const std::wstring& folder) {
    return DownloadFolderFor(folder, *makeSystemDriveSource());
}

std::wstring DownloadFolderOnDrive(const std::wstring& root) {
    return wideFromPath(pathFromWide(root) / "KestrowDownload");
}
