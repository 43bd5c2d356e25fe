// An open file by the descriptor that the C runtime and the system share,
// closing itself, and the few operations on it that differ between systems
// (64-bit positions and sizes, holes of sparse files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace norv::files {

class FileDescriptor {
  public:
    // Opens the path with the C runtime's O_ flags (O_RDONLY, O_WRONLY,
    // O_RDWR, O_CREAT, O_TRUNC, O_EXCL, O_APPEND); `mode` is the permission
    // of a new file, less the umask, where the system has one. The
    // descriptor is never inherited by a child process and reads bytes as
    // they are (no text mode). valid() tells whether that worked.
    FileDescriptor(const std::filesystem::path& path, int flags, int mode = 0);
    // Takes over an open descriptor (-1 for none).
    explicit FileDescriptor(int adopted) : descriptor(adopted) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool valid() const { return descriptor >= 0; }
    int get() const { return descriptor; }

  private:
    int descriptor;
};

// The size of the regular file open at `descriptor`; -1 for anything else (a
// folder, a pipe) or when the system does not tell. Any thread.
int64_t regularFileSize(int descriptor);

// Reads up to `length` bytes at the position and moves it on; an interrupted
// read is tried again. The count, 0 at the end, -1 when the read failed.
int64_t readSome(int descriptor, char* buffer, size_t length);

// Writes all of `data` at the position; false when a write failed (some bytes
// may be written).
bool writeAll(int descriptor, const char* data, size_t length);

// Moves the position to `offset` from the start, or by `delta` from where it
// is; the new position, -1 when the system refused.
int64_t seekTo(int descriptor, int64_t offset);
int64_t seekBy(int descriptor, int64_t delta);

// Cuts or extends the file to `length` bytes; false when that failed.
bool setFileLength(int descriptor, int64_t length);

// Where data (bytes ever written) begins at or after `offset`, below `end`:
// `offset` itself when the file system keeps no holes or does not tell,
// `end` when only a hole is left. Where the hole that starts at or after
// `offset` begins: `end` when there is none before it.
int64_t dataFrom(int descriptor, int64_t offset, int64_t end);
int64_t holeFrom(int descriptor, int64_t offset, int64_t end);

}  // namespace norv::files
