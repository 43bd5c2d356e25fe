// MD5 (RFC 1321) as 32 lowercase hexadecimal digits: of a text in one call,
// or of a stream of blocks (a file read piece by piece) through Md5Digest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace norv::digest {

// One digest in progress. Owned and used by one thread at a time.
class Md5Digest {
  public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    // Adds the next block of bytes. Returns false once the digest has failed.
    bool update(const void* data, size_t size);

    // Ends the digest: the 32 hex digits, or an empty text when the digest
    // failed or was already ended.
    std::string hexDigest();

  private:
    struct Context;
    std::unique_ptr<Context> context;
};

// The MD5 of the bytes, or an empty text when the digest is unavailable.
std::string md5Hex(std::string_view bytes);

}  // namespace norv::digest
