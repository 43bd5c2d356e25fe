/*
 * FileSystemTypeHolding picks from a mount list the deepest mount point containing a path,
 * matching only whole path pieces. HoldsDownloads accepts only an exact lowercase list of native
 * file system types. The system VolumeInfo gives a type and free space for real folders, including
 * missing ones below them.
 */
#include "system/volume_info.h"

#include <gtest/gtest.h>

#include "testkit/sandbox.h"

namespace {

TEST(VolumeInfo, TheDeepestMountHoldingAPathNamesItsFileSystem) {
    // Two mounts at "/data" and a mount point written with a trailing slash test ties and
    // normalising.
    const std::vector<MountEntry> mounts = {
        {"/", "ext4"},    {"/media/stick", "vfat"}, {"/media/stick/inner", "ext4"},
        {"/data", "xfs"}, {"/data", "btrfs"},       {"/media/cd/", "iso9660"},
    };
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/home/user/Downloads", "ext4"},
        {"/media/stick", "vfat"},
        {"/media/stick/games", "vfat"},
        {"/media/stick/inner/x", "ext4"},
        {"/media/sticky", "ext4"},  // a longer name is not below the mount point
        {"/data/x", "btrfs"},       // the later of two mounts at one place covers the earlier
        {"/media/cd", "iso9660"},
    };
    // "/media/sticky" shares only text, not a path piece, with "/media/stick", so "/" (ext4) holds
    // it. For "/data/x", the later of the two "/data" mounts wins.
    for (const auto& c : cases) EXPECT_EQ(FileSystemTypeHolding(mounts, c.path), c.type) << c.path;
    // When no mount holds the path, the type is an empty text.
    EXPECT_EQ(FileSystemTypeHolding({{"/data", "xfs"}}, "/home"), "");
}

TEST(VolumeInfo, OnlyNativeFileSystemsHoldDownloads) {
    for (const char* type : {"ext4", "ext3", "ext2", "xfs", "btrfs", "f2fs", "zfs", "ntfs", "ntfs3",
                             "refs", "overlay", "tmpfs"})
        EXPECT_TRUE(HoldsDownloads(type)) << type;
    // "EXT4" and "NTFS" are refused, so type names match case-sensitively. FAT, optical and
    // read-only image file systems never hold downloads.
    for (const char* type : {"vfat", "msdos", "fat", "fat32", "exfat", "iso9660", "udf", "cdfs", "squashfs",
                             "", "EXT4", "NTFS"})
        EXPECT_FALSE(HoldsDownloads(type)) << type;
}

TEST(VolumeInfo, ThisMachinesFoldersHaveAFileSystemAndFreeSpace) {
    testsupport::Sandbox sandbox;
    const auto volumes = makeSystemVolumeInfo();
    EXPECT_FALSE(volumes->FileSystemType(sandbox.path().wstring()).empty());
    // A path that does not exist yet takes the type of the nearest existing folder above it.
    EXPECT_EQ(volumes->FileSystemType((sandbox / "not/there").wstring()),
              volumes->FileSystemType(sandbox.path().wstring()));
    EXPECT_GT(volumes->FreeBytes(sandbox.path().wstring()), 0);
}

}  // namespace
