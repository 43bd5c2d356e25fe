#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/utf8_text.h"
#include "system/volume_info.h"

namespace fs = std::filesystem;

namespace {

// The folder, or the nearest folder above it that exists: a download folder
// is often made only once the download starts.
fs::path existingFolder(const std::wstring& folder) {
    std::error_code error;
    fs::path at = fs::absolute(fs::path(folder), error).lexically_normal();
    while (!at.empty() && !fs::is_directory(at, error) && at != at.parent_path())
        at = at.parent_path();
    return at;
}

class SystemVolumeInfo : public VolumeInfo {
  public:
    int64_t FreeBytes(const std::wstring& folder) override {
        ULARGE_INTEGER available{}, total{}, free{};
        if (!GetDiskFreeSpaceExW(existingFolder(folder).c_str(), &available, &total, &free))
            return 0;
        return static_cast<int64_t>(free.QuadPart);
    }

    // "ntfs", "refs", "fat32", "exfat": the system's name in lower case, as
    // HoldsDownloads knows them.
    std::string FileSystemType(const std::wstring& folder) override {
        wchar_t volume[MAX_PATH + 1] = {};
        const fs::path at = existingFolder(folder);
        if (at.empty() || !GetVolumePathNameW(at.c_str(), volume, MAX_PATH)) return {};
        wchar_t type[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, type, MAX_PATH))
            return {};
        std::wstring name = type;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
        return utf8FromWide(name);
    }
};

}  // namespace

std::unique_ptr<VolumeInfo> makeSystemVolumeInfo() { return std::make_unique<SystemVolumeInfo>(); }
