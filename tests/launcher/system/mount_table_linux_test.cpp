/*
 * Tests parsing of mount-table text into MountEntry records, and the driveMounts filter that keeps
 * mounts holding lasting local files. Inputs are literal text in the /proc/mounts line format, and
 * results are compared by mount point and type.
 */
#include "system/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps only the mount points, in order, so a whole result compares as one vector.
std::vector<std::string> mountPoints(const std::vector<MountEntry>& entries) {
    std::vector<std::string> points;
    for (const MountEntry& entry : entries) points.push_back(entry.mountPoint.string());
    return points;
}

TEST(MountTable, ParsesFieldsAndDecodesOctalEscapes) {
    const std::vector<MountEntry> entries = parseMountTable(
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "/dev/sdb1 /media/USB\\040Disk vfat rw 0 0\n"
        "/dev/sdc1 /mnt/a\\011b\\134c\\012d ntfs3 rw 0 0\n"
        "/dev/sdd1 /mnt/not\\08octal\\04 xfs rw 0 0\n"
        "short line\n"
        "\n"
        "/dev/sde1 /mnt/last btrfs rw 0 0");
    // Seven lines give five entries: the two-field line and the empty one are dropped, and the
    // last line counts without a trailing newline.
    ASSERT_EQ(entries.size(), 5u);
    // Only a backslash followed by three octal digits is decoded, so \040 gives a space, \011 a
    // tab, \134 a backslash and \012 a newline. Meanwhile \08 and the trailing \04 stay as
    // written.
    EXPECT_EQ(mountPoints(entries),
              (std::vector<std::string>{"/", "/media/USB Disk", "/mnt/a\tb\\c\nd",
                                        "/mnt/not\\08octal\\04", "/mnt/last"}));
    EXPECT_EQ(entries[0].type, "ext4");
    EXPECT_EQ(entries[1].type, "vfat");
    EXPECT_EQ(entries[4].type, "btrfs");
}

TEST(MountTable, DriveMountsKeepFileSystemsThatHoldLastingLocalFiles) {
    const std::vector<MountEntry> entries = parseMountTable(
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "cgroup /sys/fs/cgroup/cpu cgroup rw 0 0\n"
        "devpts /dev/pts devpts rw 0 0\n"
        "udev /dev devtmpfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/vda / ext4 rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//server/share /mnt/smb cifs rw 0 0\n"
        "overlay /var/lib/overlay overlay rw 0 0\n"
        "/dev/sdb1 /media/usb exfat rw 0 0\n"
        "/dev/sdc1 /home xfs rw 0 0\n");
    // Kernel, device, memory, network and cgroup file systems are dropped, and the root, overlay,
    // exfat and xfs mounts are kept in table order.
    EXPECT_EQ(mountPoints(driveMounts(entries)),
              (std::vector<std::string>{"/", "/var/lib/overlay", "/media/usb", "/home"}));
}

TEST(MountTable, AMountCoveredByALaterMountAtTheSamePlaceIsLeftOut) {
    const std::vector<MountEntry> entries = parseMountTable(
        "/dev/sdb1 /mnt/disk ext4 rw 0 0\n"
        "tmpfs /mnt/disk tmpfs rw 0 0\n"
        "/dev/sdc1 /mnt/other ext4 rw 0 0\n"
        "/dev/sdd1 /mnt/other xfs rw 0 0\n");
    // At each place only the last mount counts. The tmpfs hides the ext4 at /mnt/disk and is
    // itself no drive, while xfs replaces ext4 at /mnt/other.
    const std::vector<MountEntry> drives = driveMounts(entries);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].mountPoint, "/mnt/other");
    EXPECT_EQ(drives[0].type, "xfs");
}

}  // namespace
