// MD5 (RFC 1321) as 32 lowercase hexadecimal digits: of a text in one call,
// or of a stream of blocks (a file read piece by piece) through Md5Digest.
#pragma once

#include <string>
#include <string_view>

#include "digest/hex_digest.h"

namespace norv::digest {

class Md5Digest : public HexDigest {
  public:
    Md5Digest() : HexDigest(DigestKind::Md5) {}
};

// The MD5 of the bytes, or an empty text when the digest is unavailable.
inline std::string md5Hex(std::string_view bytes) { return hexDigestOf(DigestKind::Md5, bytes); }

}  // namespace norv::digest
