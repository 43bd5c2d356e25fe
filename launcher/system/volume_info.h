// What choosing a download folder asks about it: how many bytes are free there
// and whether its file system can hold the download (a native one, not a
// FAT-family, optical or read-only image file system).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "system/mount_table.h"

class VolumeInfo {
  public:
    virtual ~VolumeInfo() = default;

    // All free bytes of the file system holding `folder` (or its nearest
    // existing parent); 0 when it cannot be asked.
    virtual int64_t FreeBytes(const std::wstring& folder) = 0;
    // The type name of the file system holding `folder` ("ext4", "vfat",
    // "ntfs", "exfat", ... in lower case); empty when it cannot be found.
    virtual std::string FileSystemType(const std::wstring& folder) = 0;
};

// This machine's file systems. UI thread.
std::unique_ptr<VolumeInfo> makeSystemVolumeInfo();

// The type of the mount that holds the absolute, normalised `path`: the one
// with the longest mount point containing it, the later of two at one place.
// Empty when no mount contains it.
std::string FileSystemTypeHolding(const std::vector<MountEntry>& mounts,
                                  const std::filesystem::path& path);

// True for the native file system types (ext2/3/4, xfs, btrfs, f2fs, zfs,
// ntfs, ntfs3, refs, overlay, tmpfs); false for every other, the FAT family
// (fat32, exfat, vfat) and read-only media among them.
bool HoldsDownloads(const std::string& fileSystemType);
