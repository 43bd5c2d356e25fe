/*
 * Checks Md5Digest and md5Hex against the RFC 1321 test suite, for whole texts and for texts fed
 * through update in blocks of several sizes. It also checks that after hexDigest the digest
 * refuses more input and returns an empty string.
 */
#include "digest/md5_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using norv::digest::Md5Digest;
using norv::digest::md5Hex;

// The test suite of RFC 1321, appendix A.5.
const struct {
    std::string text;
    std::string digest;
} kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Digest, TextsGiveTheDigestsOfTheRfcSuite) {
    for (const auto& c : kRfcSuite) EXPECT_EQ(md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Md5Digest, BlocksOfAnySizeGiveTheDigestOfTheWhole) {
    const auto& longest = kRfcSuite[6];
    // The longest text has 80 characters. Blocks of 1, 7, 64 and 100 bytes split it below, at and
    // beyond the 64-byte MD5 block.
    for (size_t blockSize : {1u, 7u, 64u, 100u}) {
        Md5Digest digest;
        for (size_t at = 0; at < longest.text.size(); at += blockSize) {
            // The last block is cut to what remains. With 7, 80 = 11 × 7 + 3 leaves a final block
            // of 3, and with 100 the whole text goes in one call.
            const size_t size = std::min(blockSize, longest.text.size() - at);
            ASSERT_TRUE(digest.update(longest.text.data() + at, size));
        }
        EXPECT_EQ(digest.hexDigest(), longest.digest) << "blocks of " << blockSize;
    }
}

TEST(Md5Digest, EndedDigestGivesNothingMore) {
    Md5Digest digest;
    digest.update("abc", 3);
    EXPECT_EQ(digest.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
    // Once the digest has been read, update returns false.
    EXPECT_FALSE(digest.update("abc", 3));
    // A second read gives an empty string, not the same digest again.
    EXPECT_EQ(digest.hexDigest(), "");
}

}  // namespace
