// Ed25519 signatures (RFC 8032) through OpenSSL's EVP: the launcher's side
// verifies a publisher's signature with a raw 32-byte public key; the
// publisher's side (kestrow-server) makes key pairs and signs with a private
// key kept as PEM (PKCS #8, the form `openssl genpkey -algorithm ed25519`
// writes). Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norv::signing {

inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// True when `signature` (64 bytes) is the signature of `message` by the
// private key of `publicKey` (32 raw bytes). False for keys or signatures of
// another size, or whatever OpenSSL refuses.
bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

struct Ed25519KeyPair {
    std::string privateKeyPem;
    std::string publicKey;  // 32 raw bytes
};

// A fresh key pair; none when the system's random source or OpenSSL fails.
std::optional<Ed25519KeyPair> ed25519Generate();

// The 64-byte signature of `message` by the PEM private key; none when the
// text is no Ed25519 private key.
std::optional<std::string> ed25519Sign(std::string_view privateKeyPem, std::string_view message);

// The raw public key of the PEM private key; none as for ed25519Sign.
std::optional<std::string> ed25519PublicKeyOf(std::string_view privateKeyPem);

}  // namespace norv::signing
