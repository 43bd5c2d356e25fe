#include "files/file_digest.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "digest/md5_digest.h"
#include "files/file_descriptor.h"
#include "text/utf8.h"

namespace norv::files {

namespace {

constexpr size_t kReadBlock = 65536;

// The digest of everything `in` holds from its current position on.
std::string digestOf(int in, digest::DigestKind kind, const std::function<bool()>& stopped) {
    digest::HexDigest digest(kind);
    std::vector<char> block(kReadBlock);
    for (;;) {
        if (stopped && stopped()) return {};
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got == 0) return digest.hexDigest();
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || !digest.update(block.data(), static_cast<size_t>(got))) return {};
    }
}

}  // namespace

std::string fileDigest(const std::wstring& path, digest::DigestKind kind,
                       const std::function<bool()>& stopped) {
    const FileDescriptor in(text::toUtf8(path), O_RDONLY);
    struct stat info {};
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return digestOf(in.get(), kind, stopped);
}

}  // namespace norv::files
