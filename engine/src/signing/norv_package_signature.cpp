/*
 * Checks a package reply's Ed25519 signature against a configured base64 public key and turns the
 * outcome into a verdict with a text for it. signedFields turns the reply's wide-string fields
 * into a SignedPackage, parsing every number strictly with decimal. canonicalText builds the bytes
 * that were signed. Check runs its tests in a fixed order, so the first failure found decides the
 * verdict.
 */
#include "norvcore/norv_package_signature.h"

#include <charconv>
#include <optional>

#include "signing/base64.h"
#include "signing/ed25519.h"
#include "signing/package_canonical_text.h"
#include "text/utf8.h"

namespace {

using namespace norv::signing;

// A decimal number as the canonical text writes it back: digits only, so that
// "1e3", "+5" or "5.0" never pass for a signed number.
template <typename Number>
std::optional<Number> decimal(const std::wstring& text) {
    // Only digits are let through to from_chars, which would take a leading minus for signed
    // types; from_chars still refuses overflow, so 9223372036854775808 as int64_t gives none.
    const std::string narrow = norv::text::toUtf8(text);
    if (narrow.empty() || narrow.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    Number number = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), number);
    if (error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
    return number;
}

// Only spaces, tabs and line breaks at either end are taken off, as a pasted key may carry them;
// text made of nothing else becomes empty.
std::string trimmed(const std::string& text) {
    const char* const space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A malformed signing time, expiry, archive size or part size gives none, which Check reports as
// Incomplete.
std::optional<SignedPackage> signedFields(const NorvPackageReply& reply) {
    const std::optional<int64_t> signedAt = decimal<int64_t>(reply.signedAt);
    const std::optional<int64_t> expires = decimal<int64_t>(reply.expires);
    const std::optional<uint64_t> archiveSize = decimal<uint64_t>(reply.archiveSize);
    if (!signedAt || !expires || !archiveSize) return std::nullopt;
    SignedPackage package;
    package.pid = norv::text::toUtf8(reply.pid);
    package.fname = norv::text::toUtf8(reply.fname);
    package.pname = norv::text::toUtf8(reply.pname);
    package.signedAt = *signedAt;
    package.expires = *expires;
    package.archiveSha256 = norv::text::toUtf8(reply.archiveSha256);
    package.archiveSize = *archiveSize;
    for (const NorvPackagePart& part : reply.parts) {
        const std::optional<uint64_t> size = decimal<uint64_t>(part.size);
        if (!size) return std::nullopt;
        package.parts.push_back(
            {norv::text::toUtf8(part.md5), norv::text::toUtf8(part.sha256), *size});
    }
    // A reply with a chunk index is signed with it (the third form); half of
    // one has no signed form.
    if (!reply.chunksSha256.empty() || !reply.chunksSize.empty()) {
        const std::optional<uint64_t> chunksSize = decimal<uint64_t>(reply.chunksSize);
        if (reply.chunksSha256.empty() || !chunksSize) return std::nullopt;
        package.chunksSha256 = norv::text::toUtf8(reply.chunksSha256);
        package.chunksSize = *chunksSize;
    }
    return package;
}

}  // namespace

NorvSignatureVerdict NorvPackageSignature::Check(const std::wstring& publicKey,
                                                 const NorvPackageReply& reply,
                                                 const std::wstring& productId, int64_t now) {
    // The key is tested before anything in the reply, so a bad key is reported even for an
    // unsigned reply; blank key text decodes to zero bytes and fails the size test.
    const std::optional<std::string> key = base64Decode(trimmed(norv::text::toUtf8(publicKey)));
    if (!key || key->size() != kEd25519PublicKeySize) return NorvSignatureVerdict::BadPublicKey;
    // Without a signature or an expiry, the reply counts as unsigned rather than malformed.
    if (reply.sig.empty() || reply.expires.empty()) return NorvSignatureVerdict::Unsigned;

    const std::optional<SignedPackage> fields = signedFields(reply);
    const std::optional<std::string> text = fields ? canonicalText(*fields) : std::nullopt;
    if (!text) return NorvSignatureVerdict::Incomplete;

    const std::optional<std::string> signature = base64Decode(norv::text::toUtf8(reply.sig));
    // The product and the expiry are judged only once the signature holds, so those verdicts never
    // rest on unverified fields.
    if (!signature || !ed25519Verify(*key, *text, *signature)) return NorvSignatureVerdict::Forged;
    // Every product of a publisher is signed with the same key: a reply of
    // another one would run that product's setup in this one's place.
    if (reply.pid != productId) return NorvSignatureVerdict::OtherProduct;
    // Expiry is strict: now equal to expires is already Expired, with now taken in the same unit
    // as the signed expiry.
    return now < fields->expires ? NorvSignatureVerdict::Valid : NorvSignatureVerdict::Expired;
}

const char* NorvPackageSignature::Describe(NorvSignatureVerdict verdict) {
    switch (verdict) {
        case NorvSignatureVerdict::Valid:
            return "it is signed by its publisher";
        case NorvSignatureVerdict::BadPublicKey:
            return "the configured public key is no base64 Ed25519 key of 32 bytes";
        case NorvSignatureVerdict::Unsigned:
            return "it carries no signature";
        case NorvSignatureVerdict::Incomplete:
            return "a signed field is missing or malformed (signing time, archive digest or size, "
                   "a part's SHA-256 or size)";
        case NorvSignatureVerdict::Forged:
            return "its signature does not verify with the public key";
        case NorvSignatureVerdict::OtherProduct:
            return "it is signed for another product";
        case NorvSignatureVerdict::Expired:
            return "it has expired";
        case NorvSignatureVerdict::Superseded:
            return "it was signed before a package already accepted (an older version)";
        case NorvSignatureVerdict::StateUnusable:
            return "the record of signing times accepted before cannot be used";
    }
    // Reached only for a value outside the enumerators, as every case above returns.
    return "unknown verdict";
}
