/*
 * Holds an exclusive flock on a file for tests; the descriptor is opened with O_CLOEXEC so started
 * children do not inherit the lock, and take fails at once when locked.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/file_lock_holder.h"

namespace testsupport {

FileLockHolder::FileLockHolder(const std::filesystem::path& file)
    : descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}

FileLockHolder::~FileLockHolder() {
    if (descriptor >= 0) ::close(descriptor);
}

bool FileLockHolder::take() {
    return descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

void FileLockHolder::release() {
    if (descriptor >= 0) ::flock(descriptor, LOCK_UN);
}

}  // namespace testsupport
