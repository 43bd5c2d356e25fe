/*
 * Finds the mount that holds a path by comparing paths piece by piece, and tells the native file
 * system type names, which can hold downloads, from all others.
 */
#include "system/volume_info.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kNativeTypes[] = {"ext2", "ext3",  "ext4",    "xfs",   "btrfs", "f2fs",
                                             "zfs",  "ntfs",  "ntfs3",   "refs",  "overlay",
                                             "tmpfs"};

// True when `inner` is `outer` or lies below it, piece by piece.
bool contains(const std::filesystem::path& outer, const std::filesystem::path& inner) {
    auto i = inner.begin();
    // Every piece of outer must match inner in order: "/mnt" contains "/mnt/x" but not "/mntx",
    // since "mnt" and "mntx" are different pieces.
    for (const auto& piece : outer) {
        if (piece.empty()) break;  // the empty last piece of "/mnt/"
        if (i == inner.end() || *i != piece) return false;
        ++i;
    }
    return true;
}

}  // namespace

std::string FileSystemTypeHolding(const std::vector<MountEntry>& mounts,
                                  const std::filesystem::path& path) {
    const MountEntry* holder = nullptr;
    size_t holderDepth = 0;
    for (const MountEntry& mount : mounts) {
        if (!contains(mount.mountPoint, path)) continue;
        const auto depth =
            static_cast<size_t>(std::distance(mount.mountPoint.begin(), mount.mountPoint.end()));
        // Depth counts the pieces of the mount point; >= lets a later entry of equal depth replace
        // an earlier one, so of two mounts at one place the later wins.
        if (holder == nullptr || depth >= holderDepth) {
            holder = &mount;
            holderDepth = depth;
        }
    }
    return holder == nullptr ? std::string() : holder->type;
}

bool HoldsDownloads(const std::string& fileSystemType) {
    return std::ranges::find(kNativeTypes, fileSystemType) != std::end(kNativeTypes);
}
