/*
 * Tells a zip or rar archive by its first six bytes, and copies a file's bytes to a sink in blocks
 * of 1 MiB.
 */
#include "pack/product_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "command/command_error.h"
#include "files/file_descriptor.h"

namespace kestrow::server {

namespace {

constexpr size_t kReadBlock = 1 << 20;

}  // namespace

bool hasArchiveSignature(const std::filesystem::path& file, ArchiveKind kind) {
    const norv::files::FileDescriptor input(file.string(), O_RDONLY);
    if (!input.valid()) return false;
    char start[6] = {};
    // A file that cannot be opened or holds fewer than six bytes is not taken as an archive.
    if (::read(input.get(), start, sizeof start) != static_cast<ssize_t>(sizeof start))
        return false;
    const std::string_view head(start, sizeof start);
    if (kind == ArchiveKind::Rar) return head == std::string_view("Rar!\x1A\x07", 6);
    // Any kind other than Rar is checked against the two zip signatures, which compare only the
    // first four bytes.
    return head.starts_with(std::string_view("PK\x03\x04", 4)) ||
           head.starts_with(std::string_view("PK\x05\x06", 4));
}

void copyArchive(const std::filesystem::path& file, const ByteSink& sink) {
    const norv::files::FileDescriptor input(file.string(), O_RDONLY);
    if (!input.valid())
        throw CommandError("cannot read " + file.string() + ": " + std::strerror(errno));
    std::string block(kReadBlock, '\0');
    for (;;) {
        const ssize_t got = ::read(input.get(), block.data(), block.size());
        // An interrupted read is retried; a read of 0 bytes is the end of the file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw CommandError("cannot read " + file.string() + ": " + std::strerror(errno));
        if (got == 0) return;
        sink(block.data(), static_cast<size_t>(got));
    }
}

}  // namespace kestrow::server
