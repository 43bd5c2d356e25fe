// Message digests through OpenSSL's EVP (MD5, SHA-256) as lowercase
// hexadecimal digits: of a text in one call, or of a stream of blocks (a file
// read piece by piece) through HexDigest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace norv::digest {

enum class DigestKind { Md5, Sha256 };

// One digest in progress. Owned and used by one thread at a time.
class HexDigest {
  public:
    explicit HexDigest(DigestKind kind);
    ~HexDigest();
    HexDigest(const HexDigest&) = delete;
    HexDigest& operator=(const HexDigest&) = delete;

    // Adds the next block of bytes. Returns false once the digest has failed.
    bool update(const void* data, size_t size);

    // Ends the digest: its hex digits (32 for MD5, 64 for SHA-256), or an
    // empty text when the digest failed or was already ended.
    std::string hexDigest();

  private:
    struct Context;
    std::unique_ptr<Context> context;
};

// The digest of the bytes, or an empty text when the digest is unavailable.
std::string hexDigestOf(DigestKind kind, std::string_view bytes);

}  // namespace norv::digest
