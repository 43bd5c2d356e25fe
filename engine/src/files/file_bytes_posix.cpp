/*
 * Opens the path read-only, refuses anything that fstat does not report as a regular file, and
 * reads it in 64 KiB blocks until end of file, retrying interrupted reads.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_bytes.h"

namespace norv::files {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        // A failed open leaves -1, which is not closed.
        if (value >= 0) ::close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value; }

  private:
    int value;
};

}  // namespace

std::optional<std::string> readFileBytes(const std::filesystem::path& file, AtLink atLink) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused below.
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | (atLink == AtLink::Refuse ? O_NOFOLLOW : 0);
    const Descriptor descriptor(::open(file.c_str(), flags));
    struct stat status {};
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    std::string bytes;
    // The size is only a capacity hint; the loop reads until end of file, so a file that grows or
    // shrinks meanwhile is still read to its end.
    bytes.reserve(static_cast<size_t>(status.st_size));
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor.get(), block, sizeof block);
        if (got == 0) return bytes;
        if (got > 0) {
            bytes.append(block, static_cast<size_t>(got));
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

}  // namespace norv::files
