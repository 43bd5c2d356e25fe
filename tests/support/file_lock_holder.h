// Holds the exclusive lock of a lock file (flock; LockFileEx on Windows) as
// another process would: the lock belongs to an open file, so one taken
// through this object's own open file conflicts with every other opening.
#pragma once

#include <filesystem>

namespace testsupport {

class FileLockHolder {
  public:
    // Opens `file` (created when missing) without locking it yet.
    explicit FileLockHolder(const std::filesystem::path& file);
    // Closes the file, which lets the lock go.
    ~FileLockHolder();
    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;

    // Takes the lock without waiting; false when it cannot be taken.
    bool take();
    void release();

  private:
    int descriptor;
};

}  // namespace testsupport
