/*
 * Wraps the POSIX calls that open, size, read, write, seek and truncate a file by its descriptor,
 * and probes sparse files for data and holes. FileDescriptor owns the descriptor and closes it
 * when destroyed. The free functions take the raw number and keep nothing between calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_descriptor.h"

namespace norv::files {

FileDescriptor::FileDescriptor(const std::filesystem::path& path, int flags, int mode)
    : descriptor(::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode))) {}

FileDescriptor::~FileDescriptor() {
    if (descriptor >= 0) ::close(descriptor);
}

int64_t regularFileSize(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t readSome(int descriptor, char* buffer, size_t length) {
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, length);
        // A signal that interrupts the read before any byte arrives is retried; 0 means end of
        // file.
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool writeAll(int descriptor, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write moves past the bytes taken and writes the rest: 10 of 16 bytes leaves 6
        // for the next pass.
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

int64_t seekTo(int descriptor, int64_t offset) { return ::lseek(descriptor, offset, SEEK_SET); }

int64_t seekBy(int descriptor, int64_t delta) { return ::lseek(descriptor, delta, SEEK_CUR); }

bool setFileLength(int descriptor, int64_t length) { return ::ftruncate(descriptor, length) == 0; }

int64_t dataFrom(int descriptor, int64_t offset, int64_t end) {
    // The seek also moves the file position, so a caller that reads afterwards must seek first.
    const off_t data = ::lseek(descriptor, offset, SEEK_DATA);
    // ENXIO: only a hole is left. Other errors: the file system knows no
    // holes, so everything is data.
    if (data < 0) return errno == ENXIO ? end : offset;
    return std::min<int64_t>(data, end);
}

int64_t holeFrom(int descriptor, int64_t offset, int64_t end) {
    const off_t hole = ::lseek(descriptor, offset, SEEK_HOLE);
    // A failed lseek (-1) or a hole past `end` both give `end`: with offset 0, end 4096 and the
    // hole at 8192, the result is 4096.
    return hole <= offset || hole > end ? end : hole;
}

}  // namespace norv::files
