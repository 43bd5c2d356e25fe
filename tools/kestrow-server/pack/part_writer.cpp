/*
 * Cuts a byte stream into numbered part files: write() opens a part when none is open, fills it up
 * to partSize while feeding its MD5 and SHA-256 and the whole-archive SHA-256, and ends it when
 * full. finish() ends a short last part and fixes the archive digest; discard() removes the listed
 * files.
 */
#include "pack/part_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "command/command_error.h"
#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
#include "files/file_descriptor.h"
#include "package/package_names.h"

namespace kestrow::server {

PartWriter::PartWriter(std::filesystem::path folder, std::string archiveName, uint64_t partSize)
    : folder(std::move(folder)),
      archiveName(std::move(archiveName)),
      partSize(partSize),
      wholeDigest(std::make_unique<norv::digest::Sha256Digest>()) {}

PartWriter::~PartWriter() = default;

void PartWriter::startPart() {
    PackagePart part;
    // Parts are numbered from 1 in the order they are started.
    part.file = partFileName(archiveName, parts.size() + 1);
    partPath = folder / part.file;
    file = std::make_unique<norv::files::FileDescriptor>(partPath.string(),
                                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file->valid())
        throw CommandError("cannot create " + partPath.string() + ": " + std::strerror(errno));
    digest = std::make_unique<norv::digest::Md5Digest>();
    sha256Digest = std::make_unique<norv::digest::Sha256Digest>();
    parts.push_back(std::move(part));
}

void PartWriter::endPart() {
    parts.back().md5 = digest->hexDigest();
    parts.back().sha256 = sha256Digest->hexDigest();
    if (parts.back().md5.empty() || parts.back().sha256.empty())
        throw CommandError("the MD5 or SHA-256 digest is not available");
    // With the file reset, the next write() starts a new part.
    file.reset();
    digest.reset();
    sha256Digest.reset();
}

void PartWriter::write(const char* data, size_t size) {
    while (size > 0) {
        if (!file) startPart();
        PackagePart& part = parts.back();
        // With partSize 10, 7 bytes in the part and 5 given, room is 3: those fill the part, it
        // ends, and the loop puts the other 2 in part 2. A short ::write leaves more for the next
        // turn.
        const size_t room = static_cast<size_t>(std::min<uint64_t>(partSize - part.size, size));
        const ssize_t written = ::write(file->get(), data, room);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw CommandError("cannot write " + partPath.string() + ": " + std::strerror(errno));
        }
        digest->update(data, static_cast<size_t>(written));
        sha256Digest->update(data, static_cast<size_t>(written));
        wholeDigest->update(data, static_cast<size_t>(written));
        part.size += static_cast<uint64_t>(written);
        data += written;
        size -= static_cast<size_t>(written);
        // A part ends as soon as it is full, so a stream whose length is a multiple of partSize
        // leaves no empty last part.
        if (part.size == partSize) endPart();
    }
}

void PartWriter::discard() {
    file.reset();
    std::error_code ignored;
    // Errors are ignored so that cleanup after a failure does not itself throw.
    for (const PackagePart& part : parts) std::filesystem::remove(folder / part.file, ignored);
    parts.clear();
}

std::vector<PackagePart> PartWriter::finish() {
    if (file) endPart();
    // wholeDigest is dropped once its value is taken, so a second finish() keeps the digest.
    if (wholeDigest) {
        archiveDigest = wholeDigest->hexDigest();
        wholeDigest.reset();
    }
    if (!parts.empty() && archiveDigest.empty())
        throw CommandError("the SHA-256 digest is not available");
    return parts;
}

}  // namespace kestrow::server
