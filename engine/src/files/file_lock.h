// An exclusive lock on a lock file that every process of the user sees
// (flock on Linux, LockFileEx on Windows), taken with a deadline: a process that keeps it (a hung
// launcher, a stopped one) or a file system that cannot lock must end in a clear refusal, never in
// a wait without end or in work done unlocked.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "files/file_descriptor.h"

namespace norv::files {

class ExclusiveFileLock {
  public:
    enum class Outcome {
        Held,
        // The lock file cannot be opened or created (no folder, a read-only
        // one): nothing can be written beside it either.
        NoFile,
        // Another process held the lock for the whole wait.
        Busy,
        // The file system refused the lock (ENOLCK on a network file
        // system, ERROR_NOT_SUPPORTED), or the lock file is no regular file.
        Refused,
    };

    // Opens `file` (created with mode 0600 when missing, never through a
    // symbolic link or, on Windows, any other reparse point) and waits up to `wait` for the lock.
    // The lock goes with this object, and with the process, so a taker that dies never blocks the
    // next one. Any thread.
    ExclusiveFileLock(const std::filesystem::path& file, std::chrono::milliseconds wait);

    Outcome outcome() const { return result; }
    // Why the lock is not held, naming the lock file; empty when it is.
    const std::string& failure() const { return why; }

  private:
    // Before the descriptor: its opening writes the system's reason here.
    std::string why;
    Outcome result = Outcome::Held;
    FileDescriptor descriptor;
};

}  // namespace norv::files
