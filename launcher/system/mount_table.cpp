/*
 * Parses the mount table text into pairs of mount point and type, decoding the kernel's octal
 * escapes, then narrows them to the mounts that count as drives. parseMountTable reads only the
 * first three whitespace-separated fields of each line. driveMounts keeps an entry only when no
 * later entry has the same mount point and its type is not in the excluded list.
 */
#include "system/mount_table.h"

#include <algorithm>
#include <sstream>

namespace {

// The kernel writes space, tab, line feed and backslash in a field as a
// backslash and three octal digits.
std::string decodeField(const std::string& field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string decoded;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs four characters starting at i; a lone or short backslash is copied as it
        // is. "\040" gives 0*64+4*8+0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            decoded += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
            i += 3;
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

constexpr std::string_view kNotDrives[] = {
    // kernel views
    "proc", "sysfs", "cgroup", "cgroup2", "devpts", "mqueue", "debugfs", "tracefs", "securityfs",
    "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs", "selinuxfs",
    // memory
    "devtmpfs", "tmpfs", "ramfs",
    // network
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs", "afs", "fuse.sshfs",
    "fuse.rclone"};

}  // namespace

std::vector<MountEntry> parseMountTable(std::string_view table) {
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // Fields split on whitespace, so an escaped space stays inside its field until it is
        // decoded.
        if (fields >> device >> mountPoint >> type)
            entries.push_back({decodeField(mountPoint), decodeField(type)});
    }
    return entries;
}

std::vector<MountEntry> driveMounts(const std::vector<MountEntry>& entries) {
    std::vector<MountEntry> drives;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // Each entry scans every later one, so the last mount at a point is the one kept.
        const bool covered = std::any_of(entry + 1, entries.end(), [&](const MountEntry& later) {
            return later.mountPoint == entry->mountPoint;
        });
        if (!covered && std::ranges::find(kNotDrives, entry->type) == std::end(kNotDrives))
            drives.push_back(*entry);
    }
    return drives;
}
