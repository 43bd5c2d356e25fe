// SHA-256 (FIPS 180-4) as 64 lowercase hexadecimal digits: the second digest
// of a part, which a signed package reply carries beside the MD5.
#pragma once

#include <string>
#include <string_view>

#include "digest/hex_digest.h"

namespace norv::digest {

class Sha256Digest : public HexDigest {
  public:
    Sha256Digest() : HexDigest(DigestKind::Sha256) {}
};

// The SHA-256 of the bytes, or an empty text when the digest is unavailable.
inline std::string sha256Hex(std::string_view bytes) {
    return hexDigestOf(DigestKind::Sha256, bytes);
}

}  // namespace norv::digest
