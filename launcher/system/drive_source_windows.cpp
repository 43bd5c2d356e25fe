#include <windows.h>

#include "system/usable_drives.h"

namespace fs = std::filesystem;

namespace {

// The fixed drives by letter ("C:\"): removable, network, optical and memory
// drives may be gone after the power-off the launcher may request.
class SystemDriveSource : public DriveSource {
  public:
    std::vector<fs::path> roots() override {
        std::vector<fs::path> found;
        const DWORD letters = GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            if ((letters & (DWORD{1} << i)) == 0) continue;
            const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
            if (GetDriveTypeW(root) == DRIVE_FIXED) found.emplace_back(root);
        }
        return found;
    }

    std::optional<DriveSpace> space(const fs::path& root) override {
        ULARGE_INTEGER available{}, total{}, free{};
        if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return std::nullopt;
        return DriveSpace{static_cast<int64_t>(total.QuadPart), static_cast<int64_t>(free.QuadPart)};
    }
};

}  // namespace

std::unique_ptr<DriveSource> makeSystemDriveSource() {
    return std::make_unique<SystemDriveSource>();
}
