// The system's table of mounted file systems (/proc/self/mounts) as the drive
// list needs it: where each file system is mounted and of which type.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    std::filesystem::path mountPoint;
    std::string type;
};

// This process's table (/proc/self/mounts, or the file named by
// KESTROW_TEST_MOUNT_TABLE, which tests set); empty when it cannot be read.
std::string readMountTable();

// One entry per well-formed line, in the table's order. Octal escapes of the
// table ("\040" for a space) are decoded; lines with fewer than three fields
// are skipped.
std::vector<MountEntry> parseMountTable(std::string_view table);

// The entries that can take a download, in order: file systems visible at
// their mount point (not covered by a later mount at the same place) of a type
// that holds local, lasting files. Left out are kernel views without files
// (proc, sysfs, cgroup, ...), memory file systems, whose content is gone after
// the power-off the launcher may request, and network file systems.
std::vector<MountEntry> driveMounts(const std::vector<MountEntry>& entries);
