/*
 * Takes a download folder's lock on POSIX with a non-blocking flock on the lock file, refusing
 * anything but this user's own single-named regular file. When the lock is held elsewhere,
 * holderOf reads the holder's program folder to tell SameLauncher from OtherLauncher. When it is
 * won, the file is truncated and given this program folder plus a newline, and only then is the
 * lock held before dropped.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "system/download_folder_lock.h"

namespace {

// pread reads from offset 0 without moving the file position, until end of file or an error.
std::string readAll(int descriptor) {
    std::string text;
    char buffer[512];
    off_t offset = 0;
    ssize_t got;
    while ((got = pread(descriptor, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    return text;
}

}  // namespace

void DownloadFolderLock::release() {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
    heldFolder.clear();
}

DownloadFolderLock::Outcome DownloadFolderLock::lockFile(
    const std::filesystem::path& folder, const std::filesystem::path& programFolder) {
    const std::string path = (folder / kFileName).string();
    // O_NONBLOCK: a named pipe planted there must not hold the open; it is
    // refused below.
    const int opened =
        open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // O_NOFOLLOW makes open fail with ELOOP when the last name is a symbolic link, which counts as
    // a foreign lock file, not as a failure.
    if (opened < 0) return errno == ELOOP ? Outcome::ForeignLockFile : Outcome::Unavailable;
    struct stat info {};
    // A second name of the file could be one of the user's own files.
    if (fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        info.st_nlink != 1) {
        close(opened);
        return Outcome::ForeignLockFile;
    }
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        // Only EWOULDBLOCK means another process holds the lock. The name comparison is exact
        // because holderOf strips the newline the holder wrote.
        lastHolder =
            reason == EWOULDBLOCK ? holderOf([opened] { return readAll(opened); }) : std::string();
        close(opened);
        if (reason != EWOULDBLOCK) return Outcome::Unavailable;
        return lastHolder == programFolder.string() ? Outcome::SameLauncher
                                                    : Outcome::OtherLauncher;
    }
    const std::string name = programFolder.string() + "\n";
    const bool written = ftruncate(opened, 0) == 0 && pwrite(opened, name.data(), name.size(), 0) ==
                                                          static_cast<ssize_t>(name.size());
    if (!written) {
        close(opened);
        return Outcome::Unavailable;
    }
    // The old descriptor is closed only after the new lock is written, so any failure above leaves
    // the previous folder held.
    release();
    descriptor = opened;
    heldFolder = folder;
    return Outcome::Taken;
}
