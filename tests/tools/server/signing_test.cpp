// The publisher's keys and signed packages: keygen's files, pack with a
// signing key, package.json and the package reply of a signed package, as a
// launcher holding the public key judges them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "cli/pack_command.h"
#include "command/command_error.h"
#include "digest/sha256_digest.h"
#include "files/file_digest.h"
#include "norvcore/norv_api.h"
#include "norvcore/norv_package_signature.h"
#include "package/package_catalog.h"
#include "serve/package_reply.h"
#include "server_fixture.h"
#include "sign/package_signing.h"
#include "signing/base64.h"
#include "signing/ed25519.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CommandError;
using kestrow::server::KeyFiles;
using kestrow::server::PackageDescription;
using kestrow::server::UsageError;
using norv::text::fromUtf8;
using norv::text::toUtf8;
using testsupport::readFile;
using testsupport::writeFile;

// The reply as a launcher reads it.
NorvPackageReply signedFieldsOf(const std::string& replyJson) {
    return NorvPackageReply::FromReply(NorvAPI::JsonDecode(fromUtf8(replyJson).c_str()));
}

class SignedPackage : public ::testing::Test {
  protected:
    testsupport::Sandbox sandbox;
    const KeyFiles keys = kestrow::server::writeKeyPair(sandbox / "keys");
    const std::wstring publicKey = fromUtf8(keys.publicKeyBase64);
};

TEST_F(SignedPackage, KeygenWritesAPrivateKeyForItsOwnerAndTheMatchingPublicKeyLine) {
    EXPECT_EQ(keys.privateKey, sandbox / "keys" / "publisher.key");
    EXPECT_EQ(keys.publicKey, sandbox / "keys" / "publisher.pub");
    struct stat info {};
    ASSERT_EQ(stat(keys.privateKey.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(keys.publicKey), keys.publicKeyBase64 + "\n");
    const auto raw = norv::signing::base64Decode(keys.publicKeyBase64);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 32u);
    EXPECT_EQ(norv::signing::ed25519PublicKeyOf(readFile(keys.privateKey)), raw);

    // A key in use is never replaced; another folder gets another key.
    const std::string privateKey = readFile(keys.privateKey);
    EXPECT_THROW(kestrow::server::writeKeyPair(sandbox / "keys"), CommandError);
    EXPECT_EQ(readFile(keys.privateKey), privateKey);
    EXPECT_NE(kestrow::server::writeKeyPair(sandbox / "other").publicKeyBase64,
              keys.publicKeyBase64);
}

TEST_F(SignedPackage, PackSignsTheDigestsSizesAndTimesThatTheReplyCarries) {
    const int64_t before = kestrow::server::secondsSince1970();
    const PackageDescription packed =
        servertest::packSample(sandbox.path(), "7", 60000, "Demo \xE4\xBA\xA7", keys.privateKey);
    const int64_t after = kestrow::server::secondsSince1970();
    ASSERT_GE(packed.parts.size(), 2u);
    EXPECT_GE(packed.signedAt, before);
    EXPECT_LE(packed.signedAt, after);
    EXPECT_EQ(packed.expires, packed.signedAt + 30 * 86400);
    // The archive's digest is that of the parts joined.
    std::string joined;
    for (const auto& part : packed.parts)
        joined += readFile(sandbox / "packages" / "7" / part.file);
    EXPECT_EQ(packed.archiveSha256, norv::digest::sha256Hex(joined));

    // package.json keeps what was signed, and serve reads it back.
    const fs::path folder = sandbox / "packages" / "7";
    const PackageDescription read = kestrow::server::readDescription(folder);
    EXPECT_EQ(read.sig, packed.sig);
    EXPECT_EQ(read.signedAt, packed.signedAt);
    EXPECT_EQ(read.expires, packed.expires);
    EXPECT_EQ(read.archiveSha256, packed.archiveSha256);
    for (size_t i = 0; i < read.parts.size(); ++i) {
        EXPECT_EQ(read.parts[i].sha256,
                  norv::files::fileDigest((folder / read.parts[i].file).wstring(),
                                          norv::digest::DigestKind::Sha256));
        EXPECT_EQ(read.parts[i].size, fs::file_size(folder / read.parts[i].file));
    }

    const std::string reply = kestrow::server::packageReply(read, "http://mirror.example");
    const NorvPackageReply fields = signedFieldsOf(reply);
    EXPECT_EQ(fields.expires, std::to_wstring(packed.expires));
    EXPECT_EQ(fields.judge(), NorvPackageVerdict::Usable);
    EXPECT_EQ(NorvPackageSignature::Check(publicKey, fields, L"7", before),
              NorvSignatureVerdict::Valid);
    EXPECT_EQ(NorvPackageSignature::Check(publicKey, fields, L"7", packed.expires),
              NorvSignatureVerdict::Expired);
    // The URLs are not signed: another parts base keeps the signature valid.
    EXPECT_EQ(NorvPackageSignature::Check(
                  publicKey, signedFieldsOf(kestrow::server::packageReply(read, "https://cdn.x")),
                  L"7", before),
              NorvSignatureVerdict::Valid);
    const KeyFiles other = kestrow::server::writeKeyPair(sandbox / "other");
    EXPECT_EQ(NorvPackageSignature::Check(fromUtf8(other.publicKeyBase64), fields, L"7", before),
              NorvSignatureVerdict::Forged);
}

TEST_F(SignedPackage, SignedReplyAddsItsFieldsAndAnUnsignedOneStaysAsItWas) {
    PackageDescription description;
    description.pid = "7";
    description.fname = "pkg.zip";
    description.pname = "Demo";
    description.parts = {{"pkg.zip.part1", std::string(32, 'a'), 12, std::string(64, 'b')}};
    EXPECT_EQ(kestrow::server::packageReply(description, "http://h"),
              "{\"pid\":\"7\",\"fname\":\"pkg.zip\",\"pname\":\"Demo\",\"urls\":[{\"url\":"
              "\"http://h/7/pkg.zip.part1\",\"md5\":\"" +
                  std::string(32, 'a') + "\"}]}");
    EXPECT_EQ(kestrow::server::descriptionJson(description),
              "{\"pid\":\"7\",\"fname\":\"pkg.zip\",\"pname\":\"Demo\",\"parts\":[{\"file\":"
              "\"pkg.zip.part1\",\"md5\":\"" +
                  std::string(32, 'a') + "\",\"size\":12}]}\n");

    description.archiveSha256 = std::string(64, 'c');
    kestrow::server::signDescription(description, readFile(keys.privateKey), 1234000000,
                                     1234567890);
    EXPECT_EQ(kestrow::server::packageReply(description, "http://h"),
              "{\"pid\":\"7\",\"fname\":\"pkg.zip\",\"pname\":\"Demo\",\"urls\":[{\"url\":"
              "\"http://h/7/pkg.zip.part1\",\"md5\":\"" +
                  std::string(32, 'a') + "\",\"sha256\":\"" + std::string(64, 'b') +
                  "\",\"size\":12}],\"signed\":1234000000,\"expires\":1234567890,\"fsha256\":\"" +
                  std::string(64, 'c') + "\",\"fsize\":12,\"sig\":\"" + description.sig + "\"}");
    EXPECT_EQ(kestrow::server::canonicalTextOf(description),
              "kestrow-package-v2\npid=7\nfname=pkg.zip\npname=Demo\nsigned=1234000000\n"
              "expires=1234567890\narchive=" +
                  std::string(64, 'c') + " 12\npart=" + std::string(32, 'a') + " " +
                  std::string(64, 'b') + " 12\n");
}

TEST_F(SignedPackage, PackWithAKeyThatCannotSignLeavesNoPart) {
    servertest::makeProductFolder(sandbox / "product-7");
    writeFile(sandbox / "not-a-key",
              "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    for (const fs::path& key : {sandbox / "absent.key", sandbox / "not-a-key"}) {
        SCOPED_TRACE(key.string());
        try {
            servertest::packSample(sandbox.path(), "7", 60000, "Demo", key);
            ADD_FAILURE() << "packed";
        } catch (const CommandError& error) {
            EXPECT_NE(std::string(error.what()).find(key.string()), std::string::npos)
                << error.what();
        }
        EXPECT_FALSE(fs::exists(sandbox / "packages" / "7" / "pkg.zip.part1"));
    }
}

TEST_F(SignedPackage, ServeRefusesASignedDescriptionWithoutItsSignedFields) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> spoil;
        const char* message;
    };
    // Takes out the member with the comma before it.
    const auto without = [](const std::string& member) {
        return [member](std::string json) {
            const size_t at = json.find(",\"" + member + "\":");
            return json.erase(at, json.find_first_of(",}", json.find(':', at) + 1) - at);
        };
    };
    const Case cases[] = {
        {"no expires", without("expires"), "is signed but has no \"expires\""},
        {"no signing time", without("signed"), "is signed but has no \"signed\""},
        {"no archive digest", without("fsha256"), "needs an \"fsha256\" of 64 hex digits"},
        {"no archive size", without("fsize"), "its \"fsize\" is not the sum of its parts' sizes"},
        {"no sha256", without("sha256"), "needs a \"sha256\" of 64 hex digits for part 1"},
        {"a sha256 in upper case",
         [](std::string json) {
             const size_t at = json.find("\"sha256\":\"") + 10;
             json[at] = 'X';
             return json;
         },
         "needs a \"sha256\" of 64 hex digits for part 1"},
    };
    servertest::packSample(sandbox.path(), "7", 60000, "Demo", keys.privateKey);
    const fs::path description = sandbox / "packages" / "7" / "package.json";
    const std::string signedJson = readFile(description);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(description, c.spoil(signedJson));
        try {
            kestrow::server::PackageCatalog::load(sandbox / "packages");
            ADD_FAILURE() << "loaded";
        } catch (const CommandError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(SigningOptions, ValidDaysGoWithASigningKey) {
    const std::vector<std::string> base = {"--product", "p", "--out",  "o",
                                           "--pid",     "1", "--name", "n"};
    const auto parse = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return kestrow::server::parsePackOptions(args);
    };
    EXPECT_EQ(parse({}).signKey, fs::path());
    EXPECT_EQ(parse({"--sign-key", "k/publisher.key"}).signKey, "k/publisher.key");
    EXPECT_EQ(parse({"--sign-key", "k"}).validDays, kestrow::server::kDefaultValidDays);
    EXPECT_EQ(parse({"--sign-key", "k", "--valid-days", "3650"}).validDays, 3650);
    for (const std::vector<std::string>& more :
         std::vector<std::vector<std::string>>{{"--valid-days", "5"},
                                               {"--sign-key", "k", "--valid-days", "0"},
                                               {"--sign-key", "k", "--valid-days", "3651"},
                                               {"--sign-key", "k", "--valid-days", "-1"},
                                               {"--sign-key", "k", "--valid-days", "7d"}}) {
        SCOPED_TRACE(more.back());
        EXPECT_THROW(parse(more), UsageError);
    }
}

}  // namespace
