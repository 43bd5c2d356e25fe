// The publisher's signature of a package reply: with the publisher's public
// key configured, a launcher uses a reply only when its signature verifies,
// it has not expired and every part carries its SHA-256 and size. The signed
// text leaves out the part URLs (see the README for its exact form).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norvcore/export.h"

// The fields of a reply that the signature covers, as the reply gives them
// (JSON numbers as written). An empty text is a field the reply lacks.
struct NorvSignedPart {
    std::wstring md5;
    std::wstring sha256;
    std::wstring size;
};

struct NorvSignedReply {
    std::wstring pid;
    std::wstring fname;
    std::wstring pname;
    std::wstring expires;
    std::wstring sig;
    // In download order.
    std::vector<NorvSignedPart> parts;
};

enum class NorvSignatureVerdict {
    Valid,
    // The configured key is no base64 text of 32 bytes.
    BadPublicKey,
    // No "sig" or no "expires".
    Unsigned,
    // A part without SHA-256 or size, or a field that has no signed form (a
    // number that is no decimal, a digest of another length, a text with a
    // control character, no part at all).
    Incomplete,
    // The signature is no base64 text of 64 bytes, or does not verify with the key.
    Forged,
    // Signed, but its expiry time has come.
    Expired,
};

class NORVCORE_API NorvPackageSignature {
  public:
    NorvPackageSignature() = delete;

    // Judges the reply against the publisher's key (the base64 text of the
    // 32-byte Ed25519 public key; white space around it is ignored) at `now`
    // (seconds since 1970-01-01 00:00:00 UTC). The signature is checked
    // before the expiry, so Expired says that the publisher did sign it. No
    // state; any thread.
    static NorvSignatureVerdict Check(const std::wstring& publicKey, const NorvSignedReply& reply,
                                      int64_t now);

    // A short English text of the verdict for messages, e.g. "it has
    // expired"; never null.
    static const char* Describe(NorvSignatureVerdict verdict);
};
