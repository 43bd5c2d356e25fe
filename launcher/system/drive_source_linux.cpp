/*
 * Lists drive roots and their space on Linux: each usable mount from the mount table gives one
 * root, with the home folder standing in for the drive it lives on, and space() reads capacity and
 * free bytes through std::filesystem.
 */
#include <sys/stat.h>

#include <set>

#include "system/home_folder.h"
#include "system/mount_table.h"
#include "system/usable_drives.h"

namespace fs = std::filesystem;

namespace {

class SystemDriveSource : public DriveSource {
  public:
    std::vector<fs::path> roots() override {
        const fs::path home = HomeFolder();
        struct stat homeStatus {};
        const bool homeKnown = !home.empty() && stat(home.c_str(), &homeStatus) == 0;

        // A file system mounted at several places (bind mounts) is one drive.
        std::set<dev_t> seen;
        std::vector<fs::path> found;
        for (const MountEntry& entry : driveMounts(parseMountTable(readMountTable()))) {
            struct stat status {};
            if (stat(entry.mountPoint.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
            // insert reports false for a device number seen before, so only the first mount point
            // of each file system is kept, in mount-table order.
            if (!seen.insert(status.st_dev).second) continue;
            // A normal user cannot create folders in "/", but can in the home folder.
            found.push_back(homeKnown && status.st_dev == homeStatus.st_dev ? home
                                                                            : entry.mountPoint);
        }
        return found;
    }

    std::optional<DriveSpace> space(const fs::path& root) override {
        std::error_code error;
        const fs::space_info info = fs::space(root, error);
        // A root whose space cannot be read gives no value rather than zeros.
        if (error) return std::nullopt;
        return DriveSpace{static_cast<int64_t>(info.capacity), static_cast<int64_t>(info.free)};
    }
};

}  // namespace

std::unique_ptr<DriveSource> makeSystemDriveSource() {
    return std::make_unique<SystemDriveSource>();
}
