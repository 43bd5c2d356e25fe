// The signature of a package's canonical text, against a vector that the
// openssl command line made (vector/README.md): our canonical text is that
// text byte for byte, our verifier accepts its signature and refuses any
// one-byte change, and our signer makes the same signature from the same key.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "signing/base64.h"
#include "signing/ed25519.h"
#include "signing/package_canonical_text.h"
#include "testkit/sandbox.h"

namespace {

using namespace norv::signing;
using testsupport::readFile;

const std::filesystem::path kVector = SIGNING_VECTOR_FOLDER;

// The text of a one-line file without its line feed.
std::string lineOf(const std::filesystem::path& file) {
    std::string text = readFile(file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The package that vector/canonical.txt describes.
SignedPackage vectorPackage() {
    return {"demo",
            "demo.zip",
            "\xE6\xBC\x94\xE7\xA4\xBA Demo",
            1798761600,
            4102444800,
            "553a8a793d1ee0d47a654ef590e66d9ae60a69d9e005d1c864bf8c10a99fc669",
            38,
            {{"b15d0c3675bad34c70625c8886419bbf",
              "5f51528353159030d5e0c58f3234e625a87f2152d922b2c8938931ae917b4c19", 29},
             {"47e5f6616d06388d7210ecba11f0371d",
              "e9dfecef970e26f3eb8d04671f70c92156b0d46e4e92b544e57f51ae371fd000", 9}}};
}

class SignatureVector : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(publicKey) << "publisher.pub is no base64";
        ASSERT_TRUE(signature) << "canonical.sig is no base64";
        ASSERT_EQ(publicKey->size(), kEd25519PublicKeySize);
        ASSERT_EQ(signature->size(), kEd25519SignatureSize);
    }

    const std::string text = readFile(kVector / "canonical.txt");
    const std::optional<std::string> publicKey = base64Decode(lineOf(kVector / "publisher.pub"));
    const std::optional<std::string> signature = base64Decode(lineOf(kVector / "canonical.sig"));
};

TEST_F(SignatureVector, OurCanonicalTextIsTheSignedTextByteForByte) {
    EXPECT_EQ(canonicalText(vectorPackage()), text);
}

TEST_F(SignatureVector, TheVerifierAcceptsTheSignatureAndRefusesEveryOneByteChange) {
    EXPECT_TRUE(ed25519Verify(*publicKey, text, *signature));
    for (size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_FALSE(ed25519Verify(*publicKey, changed, *signature)) << "text byte " << i;
    }
    for (size_t i = 0; i < signature->size(); ++i) {
        std::string changed = *signature;
        changed[i] = static_cast<char>(changed[i] ^ 0x80);
        EXPECT_FALSE(ed25519Verify(*publicKey, text, changed)) << "signature byte " << i;
    }
    std::string otherKey = *publicKey;
    otherKey[0] = static_cast<char>(otherKey[0] ^ 0x01);
    EXPECT_FALSE(ed25519Verify(otherKey, text, *signature));
    EXPECT_FALSE(ed25519Verify(*publicKey, text + "\n", *signature));
    EXPECT_FALSE(ed25519Verify(*publicKey, text.substr(0, text.size() - 1), *signature));
}

// Ed25519 signatures are deterministic: the publisher's side signs as openssl does.
TEST_F(SignatureVector, OurSignerMakesTheSameSignatureFromTheSameKey) {
    const std::string pem = readFile(kVector / "publisher.key");
    EXPECT_EQ(ed25519PublicKeyOf(pem), publicKey);
    EXPECT_EQ(ed25519Sign(pem, text), signature);
}

TEST(Ed25519, AGeneratedPairSignsWhatItsPublicKeyVerifies) {
    const std::optional<Ed25519KeyPair> pair = ed25519Generate();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->privateKeyPem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(ed25519PublicKeyOf(pair->privateKeyPem), pair->publicKey);
    const std::optional<std::string> signature = ed25519Sign(pair->privateKeyPem, "text");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ed25519Verify(pair->publicKey, "text", *signature));
    EXPECT_NE(ed25519Generate()->publicKey, pair->publicKey);
}

TEST(Ed25519, WhatIsNoEd25519KeyOrSignatureIsRefused) {
    EXPECT_FALSE(ed25519Sign("", "text"));
    EXPECT_FALSE(
        ed25519Sign("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "text"));
    EXPECT_FALSE(ed25519PublicKeyOf("not a key"));
    const Ed25519KeyPair pair = *ed25519Generate();
    const std::string signature = *ed25519Sign(pair.privateKeyPem, "text");
    EXPECT_FALSE(ed25519Verify(pair.publicKey.substr(1), "text", signature));
    EXPECT_FALSE(ed25519Verify(pair.publicKey, "text", signature.substr(1)));
    EXPECT_FALSE(ed25519Verify(pair.publicKey, "text", signature + '\0'));
    EXPECT_FALSE(ed25519Verify("", "text", ""));
}

}  // namespace
