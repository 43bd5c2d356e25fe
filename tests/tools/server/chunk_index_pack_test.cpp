// pack --chunks: the chunk index beside the parts, named in package.json,
// served with the parts, named in the package reply and signed with the
// package; a launcher reads it back as the chunks of the joined parts.
#include <gtest/gtest.h>
#include <httplib.h>

#include "chunks/chunk_index.h"
#include "cli/pack_command.h"
#include "command/command_error.h"
#include "digest/sha256_digest.h"
#include "norvcore/norv_api.h"
#include "norvcore/norv_package_reply.h"
#include "norvcore/norv_package_signature.h"
#include "package/package_catalog.h"
#include "serve/package_reply.h"
#include "server_fixture.h"
#include "sign/package_signing.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CommandError;
using kestrow::server::PackageDescription;
using kestrow::server::PackOptions;
using kestrow::server::UsageError;
using norv::text::fromUtf8;
using norv::text::toUtf8;
using testsupport::readFile;
using testsupport::writeFile;

// The product folder is created only on the first call for a root, so a repack in the same sandbox
// packs the same product. A part size of 70000 splits the archive into several parts. A
// chunkAverage of 0 asks for no index.
PackOptions optionsFor(const fs::path& root, uint32_t chunkAverage) {
    const fs::path product = root / "product";
    if (!fs::exists(product)) servertest::makeProductFolder(product, 300000);
    PackOptions options;
    options.product = product;
    options.out = root / "packages" / "7";
    options.pid = "7";
    options.name = "Demo";
    options.partSize = 70000;
    options.archiveName = "pkg.zip";
    options.chunkAverage = chunkAverage;
    return options;
}

// Concatenates the parts in description order. This rebuilt archive is what the chunk index is
// expected to cut.
std::string joinedParts(const fs::path& folder, const PackageDescription& description) {
    std::string archive;
    for (const auto& part : description.parts) archive += readFile(folder / part.file);
    return archive;
}

TEST(ChunkIndexPack, TheIndexIsServedNamedAndSignedWithThePackage) {
    testsupport::Sandbox sandbox;
    // Packing with the private key signs the package. The matching public key is used below to
    // check the reply.
    const auto keys = kestrow::server::writeKeyPair(sandbox / "keys");
    PackOptions options = optionsFor(sandbox.path(), 1024);
    options.signKey = keys.privateKey;
    // The time is taken before packing and later given to the signature check as the current time.
    const int64_t now = kestrow::server::secondsSince1970();
    const PackageDescription packed = kestrow::server::pack(options);
    const fs::path folder = options.out;
    ASSERT_TRUE(packed.hasChunkIndex());
    EXPECT_EQ(packed.chunks.file, "pkg.zip.chunks");

    // The index cuts the joined parts, and its digest and size are those named.
    const std::string index = readFile(folder / "pkg.zip.chunks");
    EXPECT_EQ(packed.chunks.size, index.size());
    // Decoding checks the index against the sha256 named in the description. On failure, the fault
    // is printed.
    const norv::chunks::DecodedIndex decoded =
        norv::chunks::decodeChunkIndex(index, packed.chunks.sha256);
    ASSERT_TRUE(decoded.index) << norv::chunks::describeIndexFault(decoded.fault);
    const std::string archive = joinedParts(folder, packed);
    EXPECT_EQ(decoded.index->archiveSize, archive.size());
    EXPECT_EQ(decoded.index->parameters.averageSize, 1024u);
    // Each chunk's digest must match the archive bytes at its offset and size.
    for (const norv::chunks::Chunk& chunk : decoded.index->chunks)
        ASSERT_EQ(chunk.sha256, norv::digest::sha256Hex(archive.substr(chunk.offset, chunk.size)));
    // With a 1024-byte average, there must be more chunks than archive bytes divided by 4096. That
    // is, chunks must average under 4 KiB.
    EXPECT_GT(decoded.index->chunks.size(), archive.size() / 4096);

    // package.json keeps it; serve reads it back, offers the file and names it.
    EXPECT_EQ(kestrow::server::readDescription(folder).chunks.sha256, packed.chunks.sha256);
    servertest::RunningServer server(sandbox.path());
    // The reply is built with the base URL /parts and read back by the launcher's
    // NorvPackageReply. The index URL must then be base/pid/file.
    const std::string replyJson = kestrow::server::packageReply(
        kestrow::server::readDescription(folder), server.url("/parts"));
    const NorvPackageReply reply =
        NorvPackageReply::FromReply(NorvAPI::JsonDecode(fromUtf8(replyJson).c_str()));
    EXPECT_EQ(toUtf8(reply.chunksUrl), server.url("/parts/7/pkg.zip.chunks"));
    EXPECT_EQ(toUtf8(reply.chunksSha256), packed.chunks.sha256);
    EXPECT_EQ(reply.chunkIndexSize(), static_cast<int64_t>(index.size()));
    EXPECT_EQ(reply.judge(), NorvPackageVerdict::Usable);
    // The public key verifies the reply for pid "7" at `now`, and the signed text starts with the
    // v3 header line.
    EXPECT_EQ(NorvPackageSignature::Check(fromUtf8(keys.publicKeyBase64), reply, L"7", now),
              NorvSignatureVerdict::Valid);
    EXPECT_TRUE(kestrow::server::canonicalTextOf(packed)->starts_with("kestrow-package-v3\n"));

    // Fetches the index directly from the running server. The body must be the same bytes on disk.
    httplib::Client client("127.0.0.1", server.port());
    const auto answer = client.Get("/parts/7/pkg.zip.chunks");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, index);
}

// Unsigned: the reply's sig is empty, yet it still names the index and gives each part's size from
// the description.
TEST(ChunkIndexPack, AnUnsignedPackageNamesItsIndexAndItsPartSizes) {
    testsupport::Sandbox sandbox;
    const PackageDescription packed = kestrow::server::pack(optionsFor(sandbox.path(), 4096));
    const NorvPackageReply reply = NorvPackageReply::FromReply(
        NorvAPI::JsonDecode(fromUtf8(kestrow::server::packageReply(packed, "http://h")).c_str()));
    EXPECT_EQ(reply.chunksUrl, L"http://h/7/pkg.zip.chunks");
    ASSERT_EQ(reply.parts.size(), packed.parts.size());
    for (size_t i = 0; i < reply.parts.size(); ++i)
        EXPECT_EQ(reply.partSize(i), static_cast<int64_t>(packed.parts[i].size));
    EXPECT_TRUE(reply.sig.empty());
    // A description read by URL names the index under the same base.
    const NorvPackageReply described = NorvPackageReply::FromDescription(
        NorvAPI::JsonDecode(fromUtf8(kestrow::server::descriptionJson(packed)).c_str()),
        L"http://h/base/");
    EXPECT_EQ(described.chunksUrl, L"http://h/base/pkg.zip.chunks");
    EXPECT_EQ(described.chunkIndexSize(), static_cast<int64_t>(packed.chunks.size));
}

// Repacking into the same folder with chunkAverage 0 deletes the earlier index file and drops
// every "chunks" mention from package.json.
TEST(ChunkIndexPack, RepackingWithoutChunksRemovesTheIndex) {
    testsupport::Sandbox sandbox;
    const PackOptions withIndex = optionsFor(sandbox.path(), 1024);
    kestrow::server::pack(withIndex);
    ASSERT_TRUE(fs::exists(withIndex.out / "pkg.zip.chunks"));
    const PackageDescription without = kestrow::server::pack(optionsFor(sandbox.path(), 0));
    EXPECT_FALSE(without.hasChunkIndex());
    EXPECT_FALSE(fs::exists(withIndex.out / "pkg.zip.chunks"));
    EXPECT_EQ(readFile(withIndex.out / "package.json").find("chunks"), std::string::npos);
}

// Loading the catalog checks the index file against its recorded size. One extra byte or a missing
// file throws, and restoring the original bytes lets the load succeed.
TEST(ChunkIndexPack, ServeRefusesAnIndexThatIsMissingOrOfAnotherSize) {
    testsupport::Sandbox sandbox;
    const PackOptions options = optionsFor(sandbox.path(), 1024);
    kestrow::server::pack(options);
    const fs::path index = options.out / "pkg.zip.chunks";
    const std::string bytes = readFile(index);
    writeFile(index, bytes + "x");
    EXPECT_THROW(kestrow::server::PackageCatalog::load(sandbox / "packages"), CommandError);
    fs::remove(index);
    EXPECT_THROW(kestrow::server::PackageCatalog::load(sandbox / "packages"), CommandError);
    writeFile(index, bytes);
    EXPECT_NO_THROW(kestrow::server::PackageCatalog::load(sandbox / "packages"));
}

// Without --chunks the average is 0. A K or M suffix multiplies by 1024 or 1048576, and 256 and 4M
// are both accepted. 1000 (not a power of two), 128, 8M, 0, non-numbers and negatives are rejected
// with UsageError.
TEST(ChunkIndexPack, TheAverageChunkSizeIsAPowerOfTwoWithinBounds) {
    const std::vector<std::string> base = {"--product", "p", "--out",  "o",
                                           "--pid",     "7", "--name", "n"};
    const auto parse = [&](const std::string& average) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--chunks", average});
        return kestrow::server::parsePackOptions(args);
    };
    EXPECT_EQ(kestrow::server::parsePackOptions(base).chunkAverage, 0u);
    EXPECT_EQ(parse("64K").chunkAverage, 64u * 1024);
    EXPECT_EQ(parse("256").chunkAverage, 256u);
    EXPECT_EQ(parse("4M").chunkAverage, 4u << 20);
    for (const char* bad : {"1000", "128", "8M", "0", "x", "-64K"})
        EXPECT_THROW(parse(bad), UsageError) << bad;
}

}  // namespace
