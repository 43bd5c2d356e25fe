#include "files/file_lock.h"

#include <cstdio>
#include <thread>

#include "files/file_lock_system.h"
#include "files/native_path.h"

namespace norv::files {

namespace {

// How often a held lock is tried again: a launcher holds it for one read and
// one write of a small file, so the wait is short when it ends at all.
constexpr std::chrono::milliseconds kRetryPeriod{20};

}  // namespace

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& file,
                                     std::chrono::milliseconds wait)
    : descriptor(openLockFile(file, why)) {
    const std::string name = pathForMessage(file);
    if (!descriptor.valid()) {
        result = Outcome::NoFile;
        why = "cannot open the lock file " + name + ": " + why;
        return;
    }
    if (regularFileSize(descriptor.get()) < 0) {
        result = Outcome::Refused;
        why = "the lock file " + name + " is no regular file";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::string error;
        const LockAttempt attempt = tryLockOnce(descriptor.get(), error);
        if (attempt == LockAttempt::Locked) return;
        if (attempt == LockAttempt::Refused) {
            result = Outcome::Refused;
            why = "the lock file " + name + " cannot be locked: " + error;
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
