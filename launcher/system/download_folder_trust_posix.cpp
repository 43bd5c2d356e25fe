#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "system/download_folder_trust.h"

namespace {

namespace fs = std::filesystem;

// Writable by the group or by everyone, so that others may add, remove and
// rename its entries; the sticky bit limits them to their own entries.
bool othersMayRename(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
}

// This user's or the administrator's: no other user's.
bool ownedByUs(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

// `folder` and every folder above it, and every link on the way, may be the
// administrator's (/, /home, a 1777 mount) but no other user's, and none may
// let others rename what is in it.
bool trustedFromHereUp(const fs::path& folder) {
    for (fs::path at = folder;; at = at.parent_path()) {
        struct stat link {};
        struct stat info {};
        if (::lstat(at.c_str(), &link) != 0 || ::stat(at.c_str(), &info) != 0) return false;
        if (!ownedByUs(link) || !ownedByUs(info) || othersMayRename(info)) return false;
        if (at == at.parent_path()) return true;
    }
}

// The folder as an absolute path without a trailing separator; empty when the
// current folder cannot be read.
fs::path absoluteFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error).lexically_normal();
    if (error) return {};
    return absolute.has_filename() ? absolute : absolute.parent_path();
}

}  // namespace

FolderTrust DownloadFolderTrust(const fs::path& given) {
    const fs::path folder = absoluteFolder(given);
    if (folder.empty()) return FolderTrust::Foreign;
    struct stat link {};
    if (::lstat(folder.c_str(), &link) != 0)
        return errno == ENOENT ? FolderTrust::Missing : FolderTrust::Foreign;
    // A link the user or the administrator made may lead to the folder; the
    // folder it leads to is judged as any other.
    if (!ownedByUs(link)) return FolderTrust::Foreign;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return FolderTrust::Foreign;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || othersMayRename(info))
        return FolderTrust::Foreign;
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error || !trustedFromHereUp(folder.parent_path()) || !trustedFromHereUp(real.parent_path()))
        return FolderTrust::Foreign;
    return FolderTrust::Own;
}

FolderTrust MakePrivateFolder(const fs::path& given) {
    const fs::path folder = absoluteFolder(given);
    if (folder.empty()) return FolderTrust::Missing;
    // Nothing is made below a folder that would not be trusted above the new
    // one: what is made there could be renamed away and replaced.
    std::error_code error;
    fs::path existing = folder.parent_path();
    while (!fs::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    if (!trustedFromHereUp(existing)) return FolderTrust::Foreign;
    fs::create_directories(folder.parent_path(), error);
    // mkdir's mode is narrowed by the umask, never widened: 0700 at most.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return FolderTrust::Missing;
    return DownloadFolderTrust(folder);
}
