// Cuts the archive's bytes, as they are made, into part files of one size
// and takes each part's MD5 and SHA-256, and the whole archive's SHA-256, on
// the way, so the archive itself is never written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "package/package_description.h"

namespace norv::files {
class FileDescriptor;
}
namespace norv::digest {
class Md5Digest;
class Sha256Digest;
}  // namespace norv::digest

namespace kestrow::server {

// Used by one thread.
class PartWriter {
  public:
    // Parts "<folder>/<archiveName>.part1", ".part2", ..., each `partSize`
    // bytes (above 0) but the last, which holds the rest. A part file that
    // exists is overwritten.
    PartWriter(std::filesystem::path folder, std::string archiveName, uint64_t partSize);
    ~PartWriter();
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // Appends the bytes to the archive. Throws CommandError when a part file
    // cannot be created or written.
    void write(const char* data, size_t size);

    // The parts written, in order; none when no byte was written.
    std::vector<PackagePart> finish();
    // The SHA-256 of every byte written, the joined archive's; after finish().
    std::string archiveSha256() const { return archiveDigest; }

    // Removes every part file this writer created, also after finish(), when
    // a later step fails.
    void discard();

  private:
    void startPart();
    void endPart();

    std::filesystem::path folder;
    std::string archiveName;
    uint64_t partSize;
    std::unique_ptr<norv::files::FileDescriptor> file;
    std::unique_ptr<norv::digest::Md5Digest> digest;
    std::unique_ptr<norv::digest::Sha256Digest> sha256Digest;
    std::unique_ptr<norv::digest::Sha256Digest> wholeDigest;
    std::string archiveDigest;
    std::filesystem::path partPath;
    std::vector<PackagePart> parts;
};

}  // namespace kestrow::server
