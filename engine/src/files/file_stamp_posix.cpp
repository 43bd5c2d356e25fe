/*
 * Builds a FileStamp from stat data, either by path without following a final link or by an open
 * descriptor. openAccepted opens the file first and stamps the descriptor, so the caller's accept
 * check judges the very file it gets back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_stamp.h"

namespace norv::files {
namespace {

int64_t nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampFrom(const struct stat& status) {
    // Directories, links, devices and pipes all get the default stamp.
    if (!S_ISREG(status.st_mode)) return {};
    return {static_cast<int64_t>(status.st_size), nanoseconds(status.st_mtim),
            static_cast<int64_t>(status.st_dev), static_cast<int64_t>(status.st_ino),
            nanoseconds(status.st_ctim)};
}

}  // namespace

FileStamp stampAt(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? stampFrom(status) : FileStamp{};
}

FileStamp stampOf(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? stampFrom(status) : FileStamp{};
}

int openAccepted(const std::filesystem::path& path,
                 const std::function<bool(const FileStamp&)>& accept) {
    // O_NOFOLLOW makes the open fail on a link at the path, and O_NONBLOCK keeps the open of a
    // FIFO from waiting for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) return -1;
    const FileStamp stamp = stampOf(descriptor);
    if (stamp.known() && accept(stamp)) return descriptor;
    ::close(descriptor);
    return -1;
}

}  // namespace norv::files
