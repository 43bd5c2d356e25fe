/*
 * Checks Sha256Digest and sha256Hex against three FIPS 180-4 examples. The longest is also fed in
 * five-byte pieces, and the result is read twice.
 */
#include "digest/sha256_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using norv::digest::Sha256Digest;
using norv::digest::sha256Hex;

// Examples of FIPS 180-4 (the NIST examples for SHA-256).
const struct {
    std::string text;
    std::string digest;
} kNistExamples[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

TEST(Sha256Digest, TextsGiveTheDigestsOfTheNistExamples) {
    for (const auto& c : kNistExamples)
        EXPECT_EQ(sha256Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Sha256Digest, BlocksGiveTheDigestOfTheWhole) {
    const auto& longest = kNistExamples[2];
    Sha256Digest digest;
    // The text has 56 characters, 11 × 5 + 1, so the min trims the final piece to 1 byte.
    for (size_t at = 0; at < longest.text.size(); at += 5)
        ASSERT_TRUE(
            digest.update(longest.text.data() + at, std::min<size_t>(5, longest.text.size() - at)));
    EXPECT_EQ(digest.hexDigest(), longest.digest);
    // The digest ends once read, so a second hexDigest is empty.
    EXPECT_EQ(digest.hexDigest(), "");
}

}  // namespace
