// Holds the exclusive lock of a lock file as another process would: flock
// locks (Linux) belong to an open file and LockFileEx locks (Windows) to a
// handle, so one taken through this object's own opening conflicts with every
// other opening, in this process too.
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
