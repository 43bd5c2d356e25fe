// The publisher's signature of a package reply: with the publisher's public
// key configured, a launcher uses a reply only when its signature verifies,
// it names the launcher's own product, it has not expired, and it carries its
// signing time, the joined archive's SHA-256 and size and every part's
// SHA-256 and size, and those of its chunk index where it names one. The
// signed text leaves out the part URLs (see the README for its exact form).
#pragma once

#include <cstdint>
#include <string>

#include "norvcore/export.h"
#include "norvcore/norv_package_reply.h"

enum class NorvSignatureVerdict {
    Valid,
    // The configured key is no base64 text of 32 bytes.
    BadPublicKey,
    // No "sig" or no "expires".
    Unsigned,
    // No signing time, archive digest or size, a part without SHA-256 or
    // size, a chunk index without SHA-256 or size, or a field that has no
    // signed form (a number that is no decimal, a digest of another length,
    // a text with a control character, no part at all).
    Incomplete,
    // The signature is no base64 text of 64 bytes, or does not verify with the key.
    Forged,
    // Signed, but for another product of the same publisher.
    OtherProduct,
    // Signed, but its expiry time has come.
    Expired,
    // Signed, but earlier than a reply this launcher has already accepted
    // (NorvSigningState): an older version served again.
    Superseded,
    // Not judged: the signing state that would tell whether it is older than
    // a reply already accepted cannot be used (NorvSigningState says why).
    StateUnusable,
};

class NORVCORE_API NorvPackageSignature {
  public:
    NorvPackageSignature() = delete;

    // Judges the reply against the publisher's key (the base64 text of the
    // 32-byte Ed25519 public key; white space around it is ignored), the
    // launcher's product id and `now` (seconds since 1970-01-01 00:00:00
    // UTC). The signature is checked before the product and the expiry, so
    // OtherProduct and Expired say that the publisher did sign it. Never
    // Superseded or StateUnusable: those take the signing state. No state;
    // any thread.
    static NorvSignatureVerdict Check(const std::wstring& publicKey, const NorvPackageReply& reply,
                                      const std::wstring& productId, int64_t now);

    // A short English text of the verdict for messages, e.g. "it has
    // expired"; never null.
    static const char* Describe(NorvSignatureVerdict verdict);
};
