/*
 * Opens the lock file and tries flock on it once, without blocking, for the waiting loop that both
 * systems share.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_lock_system.h"

namespace norv::files {

int openLockFile(const std::filesystem::path& file, std::string& error) {
    // O_NOFOLLOW fails when the last component is a symbolic link; a new file gets mode 0600.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) error = std::strerror(errno);
    return descriptor;
}

LockAttempt tryLockOnce(int descriptor, std::string& error) {
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return LockAttempt::Locked;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockAttempt::Busy;
        error = std::strerror(errno);
        return LockAttempt::Refused;
    }
}

}  // namespace norv::files
