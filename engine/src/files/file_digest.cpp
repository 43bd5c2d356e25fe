/*
 * Hashes one file, or several as one stream, by reading 64 KiB blocks into a reused buffer and
 * feeding them to a HexDigest. The helper feed does the reading for both entry points and counts
 * the bytes it adds.
 */
#include "files/file_digest.h"

#include <fcntl.h>

#include <vector>

#include "digest/md5_digest.h"
#include "files/file_descriptor.h"
#include "files/native_path.h"

namespace norv::files {

namespace {

constexpr size_t kReadBlock = 65536;

// Adds everything `in` holds from its current position on to `digest`;
// false when a read or the digest failed, or `stopped` returned true.
bool feed(int in, digest::HexDigest& digest, std::vector<char>& block, int64_t& bytes,
          const std::function<bool()>& stopped) {
    for (;;) {
        if (stopped && stopped()) return false;
        const int64_t got = readSome(in, block.data(), block.size());
        // A read of 0 is end of file, the only way this loop ends in success.
        if (got == 0) return true;
        if (got < 0 || !digest.update(block.data(), static_cast<size_t>(got))) return false;
        bytes += got;
    }
}

}  // namespace

std::string fileDigest(const std::wstring& path, digest::DigestKind kind,
                       const std::function<bool()>& stopped) {
    const FileDescriptor in(nativePath(path), O_RDONLY);
    // Directories, pipes and devices are turned away before any read.
    if (!in.valid() || regularFileSize(in.get()) < 0) return {};
    digest::HexDigest digest(kind);
    std::vector<char> block(kReadBlock);
    int64_t bytes = 0;
    return feed(in.get(), digest, block, bytes, stopped) ? digest.hexDigest() : std::string();
}

SequenceDigest filesDigest(const std::vector<std::wstring>& paths, digest::DigestKind kind,
                           const std::function<bool()>& stopped) {
    // One digest covers all the files, so their bytes hash as one stream: files of 10, 0 and 5
    // bytes give 15 bytes.
    digest::HexDigest digest(kind);
    std::vector<char> block(kReadBlock);
    SequenceDigest result;
    for (const std::wstring& path : paths) {
        const FileDescriptor in(nativePath(path), O_RDONLY);
        if (!in.valid() || regularFileSize(in.get()) < 0) continue;
        // A failure in any file drops the whole result, the byte count included.
        if (!feed(in.get(), digest, block, result.bytes, stopped)) return {};
    }
    result.hex = digest.hexDigest();
    return result;
}

}  // namespace norv::files
