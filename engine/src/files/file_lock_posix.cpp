#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "files/file_lock.h"

namespace norv::files {

namespace {

// How often a held lock is tried again: a launcher holds it for one read and
// one write of a small file, so the wait is short when it ends at all.
constexpr std::chrono::milliseconds kRetryPeriod{20};

}  // namespace

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& file,
                                     std::chrono::milliseconds wait)
    : descriptor(file.string(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600) {
    const int openError = errno;
    const std::string name = file.string();
    if (!descriptor.valid()) {
        result = Outcome::NoFile;
        why = "cannot open the lock file " + name + ": " + std::strerror(openError);
        return;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        result = Outcome::Refused;
        why = "the lock file " + name + " is no regular file";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0) return;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            result = Outcome::Refused;
            why = "the lock file " + name + " cannot be locked: " + std::strerror(error);
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result = Outcome::Busy;
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.1f s", wait.count() / 1000.0);
            why = "the lock file " + name + " is held by another process (waited " + waited + ")";
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kRetryPeriod, deadline - now));
    }
}

}  // namespace norv::files
