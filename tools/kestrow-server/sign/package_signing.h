// The publisher's signature of a package: the key pair that `keygen` writes,
// and the signature that `pack --sign-key` puts into package.json. The
// private key is read only here, when packing; serving never needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "package/package_description.h"

namespace kestrow::server {

inline constexpr char kPrivateKeyFileName[] = "publisher.key";
inline constexpr char kPublicKeyFileName[] = "publisher.pub";

struct KeyFiles {
    std::filesystem::path privateKey;
    std::filesystem::path publicKey;
    std::string publicKeyBase64;
};

// Writes a new Ed25519 key pair into the folder (created when missing):
// publisher.key, the private key as PEM, readable by its owner only (mode
// 0600 from its creation on), and publisher.pub, one line with the base64
// text of the 32-byte public key. Throws CommandError when publisher.key
// exists already (a key in use is never replaced), or a file cannot be
// written.
KeyFiles writeKeyPair(const std::filesystem::path& folder);

// The PEM text of the private key file. Throws CommandError when the file
// cannot be read or holds no Ed25519 private key.
std::string readPrivateKey(const std::filesystem::path& file);

// The text the signature covers (see signing/package_canonical_text.h);
// none when the description cannot be signed (a part without SHA-256, a
// text with a control character).
std::optional<std::string> canonicalTextOf(const PackageDescription& description);

// Sets the description's signing time, expiry and signature by the private
// key. Throws CommandError when it cannot be signed.
void signDescription(PackageDescription& description, const std::string& privateKeyPem,
                     int64_t signedAt, int64_t expires);

// The current time, in seconds since 1970-01-01 00:00:00 UTC.
int64_t secondsSince1970();

// The time as "2024-05-01T12:00:00Z" (UTC).
std::string utcTimeText(int64_t secondsSince1970);

}  // namespace kestrow::server
