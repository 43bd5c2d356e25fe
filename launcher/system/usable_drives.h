// The drives that can take the download, the preferred one first, and the
// download folder that belongs to a chosen drive. A "drive" here is a local,
// writable file system; its root is its mount point, except that the file
// system holding the home folder is represented by the home folder, where a
// normal user may create folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DriveInfo {
    std::wstring root;
    int64_t totalBytes = 0;
    // All free bytes, not only those this user may fill.
    int64_t freeBytes = 0;
};

struct DriveSpace {
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;
};

// Where the drives come from: the system's mounted file systems, or a test's
// folders.
class DriveSource {
  public:
    virtual ~DriveSource() = default;

    // The root of every candidate file system, one each, in the system's
    // order. Reading only: nothing is created.
    virtual std::vector<std::filesystem::path> roots() = 0;
    // Size and free bytes of the file system holding `root`; nothing when it
    // cannot be measured.
    virtual std::optional<DriveSpace> space(const std::filesystem::path& root) = 0;
};

// The local, mounted file systems of this machine. Its roots() keeps file
// systems that hold files (no proc, sysfs, memory or network file systems),
// one entry per file system.
std::unique_ptr<DriveSource> makeSystemDriveSource();

// Appends every root of `source` in which a probe folder "__kestrow__<32 hex>"
// can be created (the probe is removed again at once) and whose space can be
// measured, then sorts the list: more free bytes first, for equal free bytes
// more total bytes first (the whole list is sorted). UI thread.
void ListUsableDrives(std::vector<DriveInfo>& list, DriveSource& source);
// The same for this machine's drives.
void ListUsableDrives(std::vector<DriveInfo>& list);

// "<folder>/KestrowDownload" when the folder is one of the roots of `source`
// (trailing separators ignored), else the folder unchanged.
std::wstring DownloadFolderFor(const std::wstring& folder, DriveSource& source);
// The same for this machine's drives.
std::wstring DownloadFolderFor(const std::wstring& folder);

// True when this user can make the download folder's files: a probe folder
// (as for a drive) can be made in the folder, or, while it does not exist
// yet, in the nearest folder above it that exists. UI thread.
bool DownloadFolderWritable(const std::wstring& folder);

// The download folder on a drive: "<root>/KestrowDownload".
std::wstring DownloadFolderOnDrive(const std::wstring& root);
