// The verdicts on signed package replies: what the signature covers (every
// field but the URLs), what makes a reply unsigned, incomplete or expired,
// and the texts that keys and signatures are written in.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "norvcore/norv_package_signature.h"
#include "signing/base64.h"
#include "signing/ed25519.h"
#include "signing/package_canonical_text.h"
#include "text/utf8.h"

namespace {

using namespace norv::signing;
using norv::text::fromUtf8;
using norv::text::toUtf8;
using Verdict = NorvSignatureVerdict;

// A fixed expiry keeps the test clock independent of the real one; every reply built below expires
// at this instant.
constexpr int64_t kExpires = 2000000000;
// One hour before expiry (2000000000 - 3600 = 1999996400), so an unchanged reply is still within
// its validity when checked.
constexpr int64_t kNow = kExpires - 3600;

// Lower-case hex digests of the expected lengths: 32 digits for MD5 and 64 for SHA-256.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::string kSha = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Thirty days before expiry: 2000000000 - 30 * 86400 = 1997408000.
constexpr int64_t kSigned = kExpires - 30 * 86400;
const std::string kArchiveSha = std::string(64, 'a');

// A reply with two parts signed by `key` as a publisher signs it.
NorvPackageReply signedReply(const Ed25519KeyPair& key) {
    // The archive size 10485767 is the sum of the two part sizes, 10485760 + 7. The second part's
    // MD5 is 32 'e' digits, so the two parts differ and swapping them changes the signed text.
    const SignedPackage package{"P-1",
                                "pkg.zip",
                                "Demo \xE4\xBA\xA7\xE5\x93\x81",
                                kSigned,
                                kExpires,
                                kArchiveSha,
                                10485767,
                                {{kMd5, kSha, 10485760}, {std::string(32, 'e'), kSha, 7}}};
    // The reply carries wide strings converted from the same UTF-8 values that were signed, so a
    // check that converts back sees identical bytes.
    NorvPackageReply reply{fromUtf8(package.pid), fromUtf8(package.fname), fromUtf8(package.pname)};
    // Each URL is numbered by the part's index, 0 then 1. SignedPackage has no URL field, so URLs
    // never enter the signed text.
    for (const SignedPart& part : package.parts)
        reply.parts.push_back({L"http://127.0.0.1/" + std::to_wstring(reply.parts.size()),
                               fromUtf8(part.md5), fromUtf8(part.sha256),
                               std::to_wstring(part.size)});
    // Times and sizes travel as decimal text in the reply but as integers in SignedPackage; the
    // check has to parse them back to match the signed numbers.
    reply.signedAt = std::to_wstring(kSigned);
    reply.expires = std::to_wstring(kExpires);
    reply.archiveSha256 = fromUtf8(kArchiveSha);
    reply.archiveSize = L"10485767";
    // The signature is the Ed25519 signature over the canonical text, base64 encoded. Both
    // optionals are dereferenced unchecked, so the package must be one that canonicalText accepts.
    reply.sig = fromUtf8(base64Encode(*ed25519Sign(key.privateKeyPem, *canonicalText(package))));
    return reply;
}

// Binds the expected product id to "P-1", the pid that signedReply signs, so these tests only vary
// the key, the reply and the clock.
NorvSignatureVerdict check(const std::wstring& key, const NorvPackageReply& reply, int64_t now) {
    return NorvPackageSignature::Check(key, reply, L"P-1", now);
}

// Each test gets a freshly generated key pair; publicKey is the base64 text of the raw public key,
// the form Check takes.
class PackageSignature : public ::testing::Test {
  protected:
    const Ed25519KeyPair publisher = *ed25519Generate();
    const std::wstring publicKey = fromUtf8(base64Encode(publisher.publicKey));
};

TEST_F(PackageSignature, VerdictsOnChangedReplies) {
    const Ed25519KeyPair stranger = *ed25519Generate();
    struct Case {
        const char* name;
        std::function<void(NorvPackageReply&)> change;
        Verdict verdict;
    };
    // Verdicts as the table fixes them: Forged when a signed field differs from what was signed,
    // Incomplete when a field is missing or not in its expected notation, and Unsigned when the
    // signature or the expiry is missing. Upper-case hex and "007" still pass, so digests and
    // sizes are compared by value, not as the literal text.
    const Case cases[] = {
        {"as signed", [](NorvPackageReply&) {}, Verdict::Valid},
        {"hex digits in upper case",
         [](NorvPackageReply& r) { r.parts[0].md5 = L"0123456789ABCDEF0123456789ABCDEF"; },
         Verdict::Valid},
        {"a size with leading zeros", [](NorvPackageReply& r) { r.parts[1].size = L"007"; },
         Verdict::Valid},
        {"signed by another key", [&](NorvPackageReply& r) { r.sig = signedReply(stranger).sig; },
         Verdict::Forged},
        {"another pid", [](NorvPackageReply& r) { r.pid = L"P-2"; }, Verdict::Forged},
        {"other URLs", [](NorvPackageReply& r) { r.parts[0].url = L"http://127.0.0.1/x"; },
         Verdict::Valid},
        {"an earlier signing time",
         [](NorvPackageReply& r) { r.signedAt = std::to_wstring(kSigned - 1); }, Verdict::Forged},
        {"another archive SHA-256", [](NorvPackageReply& r) { r.archiveSha256[0] = L'b'; },
         Verdict::Forged},
        {"another archive size", [](NorvPackageReply& r) { r.archiveSize = L"10485768"; },
         Verdict::Forged},
        {"no signing time", [](NorvPackageReply& r) { r.signedAt.clear(); }, Verdict::Incomplete},
        {"no archive SHA-256", [](NorvPackageReply& r) { r.archiveSha256.clear(); },
         Verdict::Incomplete},
        {"no archive size", [](NorvPackageReply& r) { r.archiveSize.clear(); },
         Verdict::Incomplete},
        {"another fname", [](NorvPackageReply& r) { r.fname = L"pkg.rar"; }, Verdict::Forged},
        {"another pname", [](NorvPackageReply& r) { r.pname = L"Demo"; }, Verdict::Forged},
        {"a later expiry", [](NorvPackageReply& r) { r.expires = std::to_wstring(kExpires + 1); },
         Verdict::Forged},
        {"another MD5", [](NorvPackageReply& r) { r.parts[1].md5[0] = L'f'; }, Verdict::Forged},
        {"another SHA-256", [](NorvPackageReply& r) { r.parts[0].sha256[63] = L'e'; },
         Verdict::Forged},
        {"another size", [](NorvPackageReply& r) { r.parts[0].size = L"10485761"; },
         Verdict::Forged},
        {"parts swapped", [](NorvPackageReply& r) { std::swap(r.parts[0], r.parts[1]); },
         Verdict::Forged},
        {"a part left out", [](NorvPackageReply& r) { r.parts.pop_back(); }, Verdict::Forged},
        {"a part added", [](NorvPackageReply& r) { r.parts.push_back(r.parts[0]); },
         Verdict::Forged},
        {"a signature cut short", [](NorvPackageReply& r) { r.sig = r.sig.substr(4); },
         Verdict::Forged},
        {"a signature that is no base64", [](NorvPackageReply& r) { r.sig[5] = L'*'; },
         Verdict::Forged},
        {"no signature", [](NorvPackageReply& r) { r.sig.clear(); }, Verdict::Unsigned},
        {"no expiry", [](NorvPackageReply& r) { r.expires.clear(); }, Verdict::Unsigned},
        {"a part without SHA-256", [](NorvPackageReply& r) { r.parts[1].sha256.clear(); },
         Verdict::Incomplete},
        {"a part without size", [](NorvPackageReply& r) { r.parts[0].size.clear(); },
         Verdict::Incomplete},
        {"a size in another notation", [](NorvPackageReply& r) { r.parts[1].size = L"7.0"; },
         Verdict::Incomplete},
        {"a negative size", [](NorvPackageReply& r) { r.parts[1].size = L"-7"; },
         Verdict::Incomplete},
        {"an expiry in another notation", [](NorvPackageReply& r) { r.expires = L"2e9"; },
         Verdict::Incomplete},
        {"a SHA-256 too short", [](NorvPackageReply& r) { r.parts[0].sha256.pop_back(); },
         Verdict::Incomplete},
        {"an MD5 that is no hex", [](NorvPackageReply& r) { r.parts[0].md5[3] = L'g'; },
         Verdict::Incomplete},
        {"a pname that holds a line", [](NorvPackageReply& r) { r.pname += L"\nexpires=9"; },
         Verdict::Incomplete},
        {"no part", [](NorvPackageReply& r) { r.parts.clear(); }, Verdict::Incomplete},
    };
    // Each case starts from a newly signed reply, so no change carries over into the next case.
    for (const Case& c : cases) {
        NorvPackageReply reply = signedReply(publisher);
        c.change(reply);
        // The case name is streamed into the failure message so a failing row can be identified.
        EXPECT_EQ(check(publicKey, reply, kNow), c.verdict) << c.name;
    }
}

// One key signs every product of its publisher: a reply of another product,
// signed and sound, must still not stand in for this one's.
TEST_F(PackageSignature, ASoundReplyOfAnotherProductOfThePublisherIsRefused) {
    // The same sound reply is checked against several expected pids; only the exact one it was
    // signed for passes.
    const NorvPackageReply reply = signedReply(publisher);
    EXPECT_EQ(NorvPackageSignature::Check(publicKey, reply, L"P-1", kNow), Verdict::Valid);
    EXPECT_EQ(NorvPackageSignature::Check(publicKey, reply, L"P-2", kNow), Verdict::OtherProduct);
    // An empty expected pid and "p-1" are both refused, so the pid comparison is exact and
    // case-sensitive.
    EXPECT_EQ(NorvPackageSignature::Check(publicKey, reply, L"", kNow), Verdict::OtherProduct);
    EXPECT_EQ(NorvPackageSignature::Check(publicKey, reply, L"p-1", kNow), Verdict::OtherProduct);
}

TEST_F(PackageSignature, ASignedReplyIsUsableUntilItsExpiryAndTheSignatureComesFirst) {
    const NorvPackageReply reply = signedReply(publisher);
    // Expiry is exclusive: one second before it the reply is valid, and at the instant itself it
    // has expired.
    EXPECT_EQ(check(publicKey, reply, kExpires - 1), Verdict::Valid);
    EXPECT_EQ(check(publicKey, reply, kExpires), Verdict::Expired);
    EXPECT_EQ(check(publicKey, reply, kExpires + 86400), Verdict::Expired);
    NorvPackageReply forged = reply;
    forged.pname = L"Other";
    // At the expiry instant a tampered reply is reported Forged rather than Expired, so the
    // signature is judged before the time.
    EXPECT_EQ(check(publicKey, forged, kExpires), Verdict::Forged);
}

TEST_F(PackageSignature, PublicKeysAreTheBase64OfThirtyTwoBytes) {
    const NorvPackageReply reply = signedReply(publisher);
    // The raw public key is 32 bytes; its base64 text is 44 characters ending in one '='.
    const std::string raw = publisher.publicKey;
    struct Case {
        std::wstring key;
        Verdict verdict;
    };
    // Surrounding whitespace is tolerated, but 31 or 33 decoded bytes, text that is not base64,
    // and text with its padding cut are all BadPublicKey.
    const Case cases[] = {
        {L"  \n" + publicKey + L"\r\n\t", Verdict::Valid},  // as an XML element may hold it
        {L"", Verdict::BadPublicKey},
        {L"not a key", Verdict::BadPublicKey},
        {fromUtf8(base64Encode(raw.substr(1))), Verdict::BadPublicKey},
        {fromUtf8(base64Encode(raw + 'x')), Verdict::BadPublicKey},
        {publicKey.substr(0, publicKey.size() - 1), Verdict::BadPublicKey},  // padding cut
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.key, reply, kNow), c.verdict) << toUtf8(c.key);
    // A well-formed key that belongs to another pair parses fine, so the verdict moves on to the
    // signature, which fails as Forged.
    EXPECT_EQ(check(fromUtf8(base64Encode(ed25519Generate()->publicKey)), reply, kNow),
              Verdict::Forged);
}

TEST(PackageCanonicalText, WhatCannotBeSignedHasNoText) {
    // The signed text lists the fields in a fixed order: the archive digest and size on one line,
    // then one line per part with MD5, SHA-256 and size, each line ending in a line feed.
    const SignedPackage base{"p", "p.zip", "n", 5, 0, kSha, 1, {{kMd5, kSha, 1}}};
    EXPECT_EQ(canonicalText(base),
              "kestrow-package-v2\npid=p\nfname=p.zip\npname=n\nsigned=5\nexpires=0\narchive=" +
                  kSha + " 1\npart=" + kMd5 + " " + kSha + " 1\n");
    struct Case {
        const char* name;
        std::function<void(SignedPackage&)> change;
    };
    // Any change here makes canonicalText return nullopt. That covers control characters that
    // could break or fake a line, negative times, an empty archive digest or part list, and
    // digests of the wrong length or with non-hex characters.
    const Case cases[] = {
        {"a line feed in the pid", [](SignedPackage& p) { p.pid = "p\n"; }},
        {"a carriage return in the fname", [](SignedPackage& p) { p.fname = "p\r.zip"; }},
        {"a tab in the pname", [](SignedPackage& p) { p.pname = "a\tb"; }},
        {"a DEL in the pname", [](SignedPackage& p) { p.pname = "a\x7F"; }},
        {"a NUL in the pname", [](SignedPackage& p) { p.pname = std::string("a\0b", 3); }},
        {"a negative expiry", [](SignedPackage& p) { p.expires = -1; }},
        {"a negative signing time", [](SignedPackage& p) { p.signedAt = -1; }},
        {"no archive SHA-256", [](SignedPackage& p) { p.archiveSha256.clear(); }},
        {"no part", [](SignedPackage& p) { p.parts.clear(); }},
        {"an MD5 of 31 digits", [](SignedPackage& p) { p.parts[0].md5.pop_back(); }},
        {"a SHA-256 with a space", [](SignedPackage& p) { p.parts[0].sha256[10] = ' '; }},
        {"no SHA-256", [](SignedPackage& p) { p.parts[0].sha256.clear(); }},
    };
    // Each case copies the accepted base, so exactly one field differs from a package known to
    // produce text.
    for (const Case& c : cases) {
        SignedPackage package = base;
        c.change(package);
        EXPECT_EQ(canonicalText(package), std::nullopt) << c.name;
    }
}

// A valid 64-digit digest whose last digit differs from the rest.
const std::string kChunksSha = std::string(63, 'c') + "d";

// The reply of signedReply with a chunk index, signed in the third form.
NorvPackageReply signedReplyWithChunks(const Ed25519KeyPair& key) {
    // Reuses signedReply for the fields and parts, then re-signs the same data with the chunk
    // index added, replacing the second-form signature.
    NorvPackageReply reply = signedReply(key);
    SignedPackage package{toUtf8(reply.pid),
                          toUtf8(reply.fname),
                          toUtf8(reply.pname),
                          kSigned,
                          kExpires,
                          kArchiveSha,
                          10485767,
                          {},
                          kChunksSha,
                          5800};
    for (const NorvPackagePart& part : reply.parts)
        package.parts.push_back({toUtf8(part.md5), toUtf8(part.sha256), std::stoull(part.size)});
    reply.chunksUrl = L"http://127.0.0.1/pkg.zip.chunks";
    reply.chunksSha256 = fromUtf8(kChunksSha);
    reply.chunksSize = L"5800";
    // The signature now covers the chunk index digest and size, but not chunksUrl.
    reply.sig = fromUtf8(base64Encode(*ed25519Sign(key.privateKeyPem, *canonicalText(package))));
    return reply;
}

// A signed chunk index vouches for every chunk: its digest and size are
// signed, and neither form's signature passes for the other.
TEST_F(PackageSignature, TheChunkIndexIsSignedInTheThirdForm) {
    struct Case {
        const char* name;
        std::function<void(NorvPackageReply&)> change;
        Verdict verdict;
    };
    const Case cases[] = {
        {"as signed", [](NorvPackageReply&) {}, Verdict::Valid},
        {"another index URL", [](NorvPackageReply& r) { r.chunksUrl = L"http://127.0.0.1/x"; },
         Verdict::Valid},
        {"the digest in upper case",
         [](NorvPackageReply& r) { r.chunksSha256 = fromUtf8(std::string(63, 'C') + "D"); },
         Verdict::Valid},
        {"another index SHA-256", [](NorvPackageReply& r) { r.chunksSha256[0] = L'b'; },
         Verdict::Forged},
        {"another index size", [](NorvPackageReply& r) { r.chunksSize = L"5801"; },
         Verdict::Forged},
        // Dropping the index would leave a reply the second form describes,
        // but the signature was made over the third.
        {"the index left out",
         [](NorvPackageReply& r) {
             // All three index fields are cleared together, so the reply reads as a complete
             // second-form reply rather than an Incomplete one.
             r.chunksUrl.clear();
             r.chunksSha256.clear();
             r.chunksSize.clear();
         },
         Verdict::Forged},
        {"no index size", [](NorvPackageReply& r) { r.chunksSize.clear(); }, Verdict::Incomplete},
        {"no index SHA-256", [](NorvPackageReply& r) { r.chunksSha256.clear(); },
         Verdict::Incomplete},
        {"an index SHA-256 too short", [](NorvPackageReply& r) { r.chunksSha256.pop_back(); },
         Verdict::Incomplete},
    };
    for (const Case& c : cases) {
        NorvPackageReply reply = signedReplyWithChunks(publisher);
        c.change(reply);
        EXPECT_EQ(check(publicKey, reply, kNow), c.verdict) << c.name;
    }
    // And an index added to a reply signed in the second form is no part of
    // what its publisher signed.
    NorvPackageReply older = signedReply(publisher);
    // The second-form reply is valid before the index is attached, so the Forged verdict below
    // comes from the added fields alone.
    EXPECT_EQ(check(publicKey, older, kNow), Verdict::Valid);
    older.chunksUrl = L"http://127.0.0.1/pkg.zip.chunks";
    older.chunksSha256 = fromUtf8(kChunksSha);
    older.chunksSize = L"5800";
    EXPECT_EQ(check(publicKey, older, kNow), Verdict::Forged);
}

TEST(PackageCanonicalText, AChunkIndexMakesTheThirdForm) {
    SignedPackage package{"p", "p.zip", "n", 5, 0, kSha, 1, {{kMd5, kSha, 1}}};
    package.chunksSha256 = std::string(64, 'C');
    package.chunksSize = 76;
    // The chunks line comes between the archive and part lines, and the upper-case digest appears
    // in lower case, so the case of hex digits never changes what is signed.
    EXPECT_EQ(
        canonicalText(package),
        "kestrow-package-v3\npid=p\nfname=p.zip\npname=n\nsigned=5\nexpires=0\narchive=" + kSha +
            " 1\nchunks=" + std::string(64, 'c') + " 76\npart=" + kMd5 + " " + kSha + " 1\n");
    package.chunksSha256.pop_back();
    // A 63-digit index digest leaves no text to sign, just as a short part digest does.
    EXPECT_EQ(canonicalText(package), std::nullopt);
}

TEST(Base64, EncodesAndDecodesEveryLengthWithPadding) {
    // Seven bytes cover every tail: lengths that leave one or two bytes after the last full group
    // of three need "==" or "=". Length 4 gives 8 characters, "AP8QgA==".
    const std::string bytes("\x00\xFF\x10\x80\x7F\x01\xFE", 7);
    const char* const encoded[] = {"",         "AA==",     "AP8=",     "AP8Q",
                                   "AP8QgA==", "AP8QgH8=", "AP8QgH8B", "AP8QgH8B/g=="};
    // Each prefix length from 0 to 7 is checked in both directions, so encoding and decoding agree
    // on every padding case.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        EXPECT_EQ(base64Encode(bytes.substr(0, length)), encoded[length]) << length;
        EXPECT_EQ(base64Decode(encoded[length]), bytes.substr(0, length)) << length;
    }
}

TEST(Base64, RefusesWhatItWouldNotWrite) {
    // Decoding is strict: lengths that are not a multiple of four, padding in the middle or
    // repeated, any whitespace, the URL-safe characters '-' and '_', and two padded blocks joined
    // together are all refused.
    for (const char* text :
         {"A", "AAA", "AA=A", "A===", "====", " AA=", "AA==\n", "A A=", "AA-_", "AA==AA=="})
        EXPECT_EQ(base64Decode(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
