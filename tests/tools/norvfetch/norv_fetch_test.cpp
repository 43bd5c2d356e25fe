// norv-fetch run as a program against the in-process server: a package file
// and a package request end in the extracted folder, failures end with the
// engine's failure text, and an interrupt keeps the range files for a rerun.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <cstdio>
#include <sstream>

#include "chunks/chunk_index.h"
#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
#include "norvcore/norv_api.h"
#include "signing/base64.h"
#include "signing/ed25519.h"
#include "signing/package_canonical_text.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/file_lock_holder.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::fileEntry;
using testsupport::readFile;

// The product every fixture zips: a small script and a 300 KiB patterned file, so the archive is
// big enough to split into parts and to be interrupted while it transfers. expectExtracted
// compares the extracted folder against these entries.
const std::vector<testsupport::ArchiveEntry> kProduct = {
    fileEntry("setup.exe", "#!/bin/sh\necho installed\n"),
    fileEntry("data/big.bin", testsupport::patternContent(300 * 1024, 3)),
};

// Each test gets its own sandbox, in-process HTTP server and output folder. out is built from
// sandbox, so sandbox must stay declared before it, because members are initialized in declaration
// order.
class NorvFetchTest : public ::testing::Test {
  protected:
    // Serves a zip of the product in `parts` pieces under /files/ and returns
    // their JSON list: "file" entries (package file) or "url" entries (reply).
    std::string servePackage(int parts, bool asUrls) {
        // servePackage rebuilds source/pkg.zip on every call, so a test that reads that file
        // afterwards gets the archive whose parts are being served.
        std::filesystem::create_directories(sandbox / "source");
        testsupport::writeZip(sandbox / "source/pkg.zip", kProduct);
        const std::string bytes = readFile(sandbox / "source/pkg.zip");
        // One byte more than an even share, so `parts` pieces cover every byte and the last one is
        // the shortest: for 1000 bytes in 3 parts the piece is 334, and the pieces are 334, 334
        // and 332.
        const size_t piece = bytes.size() / static_cast<size_t>(parts) + 1;
        std::string list;
        for (int i = 0; i < parts; ++i) {
            const std::string part = bytes.substr(static_cast<size_t>(i) * piece, piece);
            const std::string file = "pkg.zip.part" + std::to_string(i + 1);
            // Parts are served as pkg.zip.part1, pkg.zip.part2 and so on, numbered from 1.
            server.serve("/files/" + file, part);
            // A reply lists absolute URLs. A package file lists bare names, which go with the
            // --base given on the command line.
            const std::string where = asUrls ? "\"url\": \"" + server.url("/files/" + file) + "\""
                                             : "\"file\": \"" + file + "\"";
            // Each entry carries the piece's MD5 and size. There is no separator before the first
            // entry, so the array stays valid JSON.
            list += std::string(i ? ", " : "") + "{" + where + ", \"md5\": \"" +
                    norv::digest::md5Hex(part) + "\", \"size\": " + std::to_string(part.size()) +
                    "}";
        }
        return "[" + list + "]";
    }

    // Writes the package file for --package and returns its path. It holds pid demo, archive name
    // pkg.zip and a non-ASCII pname, which the first test expects to be echoed back.
    std::string packageFile(int parts) {
        const auto path = sandbox / "package.json";
        testsupport::writeFile(path,
                               "{\"pid\": \"demo\", \"fname\": \"pkg.zip\", \"pname\": \"演示\", "
                               "\"parts\": " +
                                   servePackage(parts, false) + "}");
        return path.string();
    }

    // One norv-fetch run, with its standard output and error collected.
    std::unique_ptr<ChildProcess> fetch(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment = {}) {
        ChildProcess::Options options;
        // The program path comes first, then the arguments as given. `environment` is handed to
        // ChildProcess, and both streams are captured so tests can read output() and errors().
        options.commandLine = {NORV_FETCH_PROGRAM};
        options.commandLine.insert(options.commandLine.end(), arguments.begin(), arguments.end());
        options.environment = environment;
        options.captureOutput = true;
        options.captureErrors = true;
        return std::make_unique<ChildProcess>(options);
    }
    // Each call rewrites the package file and serves the parts again. --base ends in /files/, so
    // the listed names fall under the served paths.
    std::vector<std::string> fromPackageFile(int parts) {
        return {"--package", packageFile(parts), "--base", server.url("/files/"), "--out", out};
    }

    // The archive pkg.zip must extract into out/pkg, its name without the extension, with every
    // entry matching byte for byte.
    void expectExtracted() {
        for (const auto& entry : kProduct)
            EXPECT_EQ(readFile(std::filesystem::path(out) / "pkg" / entry.name), entry.content)
                << entry.name;
    }

    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
    std::string out = (sandbox / "out").string();
};

TEST_F(NorvFetchTest, PackageFileEndsInTheExtractedFolder) {
    // Two parts, so the output has to show progress for both 1/2 and 2/2.
    auto run = fetch(fromPackageFile(2));
    ASSERT_EQ(run->wait(120s), 0) << run->errors();
    expectExtracted();
    const std::string lines = run->output();
    // The package line gives pid, archive name, part count and pname, in that order.
    EXPECT_NE(lines.find("package demo pkg.zip parts 2 演示\n"), std::string::npos) << lines;
    // Stages in pipeline order, each once, and every part's progress up to 100 %.
    std::string stages;
    std::set<std::string> finishedParts;
    std::istringstream stream(lines);
    for (std::string line; std::getline(stream, line);) {
        // Strips "stage " and keeps a trailing space, which is why the expected string below ends
        // in one.
        if (line.starts_with("stage ")) stages += line.substr(6) + " ";
        // Only a finished progress line counts: it shows 100% and ends with a rate in B/s.
        if (line.starts_with("part ") && line.find(" 100% ") != std::string::npos &&
            line.ends_with("B/s"))
            finishedParts.insert(line.substr(5, 3));
    }
    EXPECT_EQ(stages, "test download combine unzip ");
    EXPECT_EQ(finishedParts, (std::set<std::string>{"1/2", "2/2"})) << lines;
    // The closing line names the extracted folder by its full path.
    EXPECT_NE(lines.find("extracted " + out + "/pkg\n"), std::string::npos) << lines;
    // The parts, and the folder they lay in, went once the archive held them.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "pkg.parts"));
}

// An earlier version's archive named with --base-archive: with the package's
// chunk index, what it holds is copied, the rest fetched, the bytes of both
// printed, and the earlier archive removed once the new one is whole.
TEST_F(NorvFetchTest, AnUpdateFromAnEarlierArchivePrintsTheBytesReusedAndFetched) {
    std::filesystem::create_directories(sandbox / "source");
    std::vector<testsupport::ArchiveEntry> earlier = kProduct;
    // Only setup.exe differs from the new product, so most of the earlier archive's bytes can
    // match chunks of the new one.
    earlier[0] = fileEntry("setup.exe", "#!/bin/sh\necho an earlier version\n");
    testsupport::writeZip(sandbox / "earlier.zip", earlier);
    // Must run before the read below: it writes source/pkg.zip, and the chunk index has to
    // describe that archive.
    const std::string parts = servePackage(2, false);
    const std::string archive = readFile(sandbox / "source/pkg.zip");
    // The index of the new archive's bytes, encoded in the form it is served in; the three values
    // are passed to indexOfBytes as they stand.
    const std::string index = norv::chunks::encodeChunkIndex(
        *norv::chunks::indexOfBytes(archive, {1024, 4096, 16384}));
    server.serve("/files/pkg.zip.chunks", index);
    const auto package = sandbox / "package.json";
    // The "chunks" object names the index file, with its SHA-256 and size, beside the parts.
    testsupport::writeFile(package, "{\"pid\": \"demo\", \"fname\": \"pkg.zip\", \"pname\": "
                                    "\"demo\", \"parts\": " + parts +
                                        ", \"chunks\": {\"file\": \"pkg.zip.chunks\", "
                                        "\"sha256\": \"" + norv::digest::sha256Hex(index) +
                                        "\", \"size\": " + std::to_string(index.size()) + "}}");

    // --base-archive names the earlier archive that holds the reusable bytes.
    auto run = fetch({"--package", package.string(), "--base", server.url("/files/"), "--out", out,
                      "--base-archive", (sandbox / "earlier.zip").string()});
    ASSERT_EQ(run->wait(120s), 0) << run->errors();
    expectExtracted();
    const std::string lines = run->output();
    // Both counts start at -1, so a value that was never parsed cannot pass as a real count.
    long long reused = -1;
    long long fetched = -1;
    const size_t at = lines.find("update reused ");
    ASSERT_NE(at, std::string::npos) << lines;
    // Parsing starts at the found line, and both counts must be read.
    ASSERT_EQ(std::sscanf(lines.c_str() + at, "update reused %lld bytes, fetched %lld bytes",
                          &reused, &fetched),
              2)
        << lines;
    EXPECT_GT(reused, 0) << lines;
    // Every byte of the new archive is either reused or fetched, and none is counted twice.
    EXPECT_EQ(reused + fetched, static_cast<long long>(archive.size()));
    EXPECT_FALSE(std::filesystem::exists(sandbox / "earlier.zip"));
}

TEST_F(NorvFetchTest, ACappedDownloadStillEndsInTheExtractedFolder) {
    std::vector<std::string> arguments = fromPackageFile(3);
    // A cap given with a unit suffix is accepted and the run still completes; the failure cases
    // further down refuse "fast" and "1000".
    arguments.insert(arguments.end(), {"--max-speed", "64M"});
    auto run = fetch(arguments);
    ASSERT_EQ(run->wait(120s), 0) << run->errors();
    expectExtracted();
}

// The package file's "mirrors" hold the parts too: with the base URL's
// server gone, the parts come from the mirror.
TEST_F(NorvFetchTest, APackageFilesMirrorServesThePartsWhenTheBaseIsGone) {
    std::string gone;
    {
        // This server is destroyed at the end of the block, so `gone` names an address where
        // nothing answers.
        testsupport::TestHttpServer stopped;
        gone = stopped.url("/files");
    }
    const auto path = sandbox / "package.json";
    testsupport::writeFile(path,
                           "{\"pid\": \"demo\", \"fname\": \"pkg.zip\", \"pname\": \"x\", "
                           "\"parts\": " +
                               servePackage(2, false) + ", \"mirrors\": [\"" +
                               server.url("/files/") + "\"]}");
    // The package file's mirror is the only working source of the parts.
    auto run = fetch({"--package", path.string(), "--base", gone, "--out", out});
    ASSERT_EQ(run->wait(120s), 0) << run->errors();
    expectExtracted();
}

TEST_F(NorvFetchTest, PackageRequestPostsThePidAndFetchesTheReply) {
    // The reply says pid demo while the command line asks for p-42; the checks below show which of
    // the two is posted.
    server.answerPosts("/posts/get_package",
                       "{\"pid\": \"demo\", \"fname\": \"pkg.zip\", "
                       "\"pname\": \"Demo\", \"urls\": " +
                           servePackage(1, true) + "}");
    auto run =
        fetch({"--request", server.url("/posts/get_package"), "--pid", "p-42", "--out", out});
    ASSERT_EQ(run->wait(120s), 0) << run->errors();
    expectExtracted();
    const auto posts = server.posts();
    // Exactly one POST is made, and it carries the command line's pid in the field v.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].fields.count("v"), 1u);
    EXPECT_EQ(posts[0].fields.find("v")->second, "p-42");
}

TEST_F(NorvFetchTest, FailuresEndWithTheirTextAndStatus) {
    server.answerPosts("/posts/not_json", "<html>maintenance</html>");
    server.answerPosts("/posts/no_parts",
                       "{\"pid\": \"demo\", \"fname\": \"pkg.zip\", \"urls\": []}");
    // A package file whose only part, gone.part1, is never served, so any run that uses it fails
    // while fetching.
    const std::string missingPart = (sandbox / "missing.json").string();
    testsupport::writeFile(missingPart,
                           "{\"pid\": \"demo\", \"fname\": \"pkg.zip\", \"parts\": "
                           "[{\"file\": \"gone.part1\", \"md5\": \"00\", \"size\": 9}]}");
    // As the cases show, status 1 is a run that starts and then fails, and status 2 is a command
    // line refused before any work.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // The "absent.json" case never reaches its base address, because the file cannot be read. The
    // "missing.json/out" case puts the download folder under a regular file, so the folder cannot
    // be created.
    const Case cases[] = {
        {{"--package", missingPart, "--base", server.url("/files"), "--out", out},
         1,
         "failed: 无法访问此地址"},
        {{"--request", server.url("/posts/not_json"), "--pid", "x", "--out", out},
         1,
         "no JSON object"},
        {{"--request", server.url("/posts/no_parts"), "--pid", "x", "--out", out},
         1,
         "lists no parts"},
        {{"--package", (sandbox / "absent.json").string(), "--base", "http://127.0.0.1:1", "--out",
          out},
         1,
         "cannot be read"},
        {{"--package", missingPart, "--base", server.url("/files"), "--out",
          (sandbox / "missing.json/out").string()},
         1,
         "cannot create the download folder"},
        {{"--request", server.url("/posts/x"), "--out", out}, 2, "go together"},
        {{"--package", missingPart, "--base", server.url("/files")}, 2, "--out is missing"},
        {{"--request", "u", "--pid", "p", "--package", "f", "--base", "b", "--out", out},
         2,
         "either"},
        {{"--out"}, 2, "--out needs a value"},
        {{"--package", missingPart, "--base", server.url("/files"), "--out", out, "--public-key",
          "k"},
         2,
         "--public-key needs --pid"},
        {{"--request", "u", "--pid", "p", "--out", out, "--state", "s"},
         2,
         "--state goes with --public-key"},
        {{"--request", "u", "--pid", "p", "--out", out, "--public-key", ""},
         2,
         "--public-key needs a value"},
        {{"--verbose"}, 2, "unknown argument --verbose"},
        {{"--package", missingPart, "--base", server.url("/files"), "--out", out, "--max-speed",
          "fast"},
         2,
         "--max-speed fast: give bytes per second"},
        // Below the rate a stalled transfer is told by: the download could never end.
        {{"--package", missingPart, "--base", server.url("/files"), "--out", out, "--max-speed",
          "1000"},
         2,
         "--max-speed 1000: give bytes per second"},
        {{"--package", missingPart, "--base", server.url("/files"), "--out", out, "--range-cap",
          "2X"},
         2,
         "--range-cap 2X: give bytes per second"},
    };
    // Each case is its own run. Only a substring of the error stream is checked, so the text
    // around the message may differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto run = fetch(c.arguments);
        EXPECT_EQ(run->wait(60s), c.status);
        EXPECT_NE(run->errors().find(c.message), std::string::npos) << run->errors();
    }
}

TEST_F(NorvFetchTest, InterruptKeepsTheRangeFilesAndARerunResumes) {
    testsupport::Faults slow;
    // Slows each connection so that the part is still transferring when SIGINT is sent.
    slow.throttleBytesPerSecond = 8 * 1024;  // per connection
    server.setFaults(slow);
    // One part, so part 1/1 is the whole archive, and the archive's size below is also the part's
    // size.
    const auto arguments = fromPackageFile(1);
    auto first = fetch(arguments);
    // The second progress line of the part comes after some bytes reached the disk.
    const auto transferring = [](const std::string& lines) {
        // The leading newline ties the match to the start of a line. Every part line has a newline
        // before it, because the first output line is the package line.
        const size_t first = lines.find("\npart 1/1 ");
        return first != std::string::npos &&
               lines.find("\npart 1/1 ", first + 1) != std::string::npos;
    };
    ASSERT_TRUE(testsupport::eventually([&] { return transferring(first->output()); }, 60s, 20ms))
        << first->output();
    first->signal(SIGINT);
    // 130 is 128 plus SIGINT's number 2, the usual status of a run stopped by SIGINT.
    EXPECT_EQ(first->wait(60s), 130);
    EXPECT_NE(first->errors().find("interrupted"), std::string::npos) << first->errors();
    EXPECT_TRUE(first->output().ends_with("stopping\nstopped\n")) << first->output();
    int64_t onDisk = 0;
    // Range files of part 1 are named "1.part" plus a suffix. The finished "1.part" itself is left
    // out of the sum.
    for (const auto& entry : std::filesystem::directory_iterator(out + "/pkg.parts")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("1.part") && name != "1.part")
            onDisk += static_cast<int64_t>(entry.file_size());
    }
    EXPECT_GT(onDisk, 0);
    // The bytes already sent for the part, so the rerun's requests can be measured on their own.
    const int64_t sentBefore = server.bytesSent("/files/pkg.zip.part1");

    // Faults are cleared, so the rerun goes at full speed.
    server.setFaults(testsupport::Faults{});
    auto second = fetch(arguments);
    ASSERT_EQ(second->wait(120s), 0) << second->errors();
    expectExtracted();
    // The rerun may ask for at most what is missing plus 1024 bytes of slack. For example, with a
    // 300000-byte part and 40000 bytes on disk, at most 261024 more bytes may be sent.
    const auto partSize =
        static_cast<int64_t>(std::filesystem::file_size(sandbox / "source/pkg.zip"));
    // The rerun asked only for what was not on disk, besides the range probes.
    EXPECT_LE(server.bytesSent("/files/pkg.zip.part1") - sentBefore, partSize - onDisk + 1024);
}

// The engine's waits shortened, as the launcher's program tests have them.
const std::vector<std::string> kShortWaits = {"KESTROW_TEST_TIME_SCALE=0.05"};

// Signed packages: the parts of the product served under /files/, and
// replies or package files whose signed fields a test may sign and change.
class SignedFetchTest : public NorvFetchTest {
  protected:
    using SignedPackage = norv::signing::SignedPackage;

    // The same two-piece split as servePackage(2, ...). The MD5, SHA-256 and size of each part go
    // into `package`, the fields a signature is made over, and the file names go into `files`.
    SignedFetchTest() {
        std::filesystem::create_directories(sandbox / "source");
        testsupport::writeZip(sandbox / "source/pkg.zip", kProduct);
        const std::string bytes = readFile(sandbox / "source/pkg.zip");
        // One byte more than half, so two pieces cover the archive. `package` starts out valid:
        // signed 60 before NOW(), expiring 3600 after it, with the whole archive's SHA-256 and
        // size.
        const size_t piece = bytes.size() / 2 + 1;
        package = {"demo",
                   "pkg.zip",
                   "Demo",
                   NorvAPI::NOW() - 60,
                   NorvAPI::NOW() + 3600,
                   norv::digest::sha256Hex(bytes),
                   bytes.size(),
                   {}};
        for (size_t i = 0; i < 2; ++i) {
            const std::string part = bytes.substr(i * piece, piece);
            files.push_back("pkg.zip.part" + std::to_string(i + 1));
            server.serve("/files/" + files.back(), part);
            package.parts.push_back(
                {norv::digest::md5Hex(part), norv::digest::sha256Hex(part), part.size()});
        }
    }

    // Signs the canonical text of `fields`, not the JSON that is sent, and returns the signature
    // in base64. Both optional results are dereferenced as if they succeeded.
    static std::string signatureOf(const SignedPackage& fields,
                                   const norv::signing::Ed25519KeyPair& key) {
        return norv::signing::base64Encode(
            *norv::signing::ed25519Sign(key.privateKeyPem, *norv::signing::canonicalText(fields)));
    }
    // The raw public key in base64, the form --public-key takes; the "a key that is no key" case
    // shows a value it refuses.
    static std::string publicKeyOf(const norv::signing::Ed25519KeyPair& key) {
        return norv::signing::base64Encode(key.publicKey);
    }

    // The JSON of a reply ("urls", asUrls) or a package file ("parts").
    std::string json(const SignedPackage& fields, const std::string& sig, bool asUrls) const {
        // Keys are written in a fixed order: pid, fname, pname, then the part list under "urls" or
        // "parts".
        std::string text = "{\"pid\": \"" + fields.pid + "\", \"fname\": \"" + fields.fname +
                           "\", \"pname\": \"" + fields.pname + "\", \"" +
                           (asUrls ? "urls" : "parts") + "\": [";
        for (size_t i = 0; i < fields.parts.size(); ++i) {
            const auto& part = fields.parts[i];
            // `where` leaves its string open, and the text appended next closes it with the quote
            // before "md5".
            const std::string where = asUrls ? "\"url\": \"" + server.url("/files/" + files[i])
                                             : "\"file\": \"" + files[i];
            text += std::string(i ? ", " : "") + "{" + where + "\", \"md5\": \"" + part.md5 +
                    "\", \"sha256\": \"" + part.sha256 +
                    "\", \"size\": " + std::to_string(part.size) + "}";
        }
        text += "]";
        // An empty signature leaves out every signed field, signing time and expiry included,
        // which gives an unsigned reply.
        if (!sig.empty())
            text += ", \"signed\": " + std::to_string(fields.signedAt) +
                    ", \"expires\": " + std::to_string(fields.expires) + ", \"fsha256\": \"" +
                    fields.archiveSha256 + "\", \"fsize\": " + std::to_string(fields.archiveSize) +
                    ", \"sig\": \"" + sig + "\"";
        return text + "}";
    }

    // A new key pair is made for each test, so no test can pass on another test's key.
    const norv::signing::Ed25519KeyPair publisher = *norv::signing::ed25519Generate();
    SignedPackage package;
    std::vector<std::string> files;
};

TEST_F(SignedFetchTest, ASignedReplyOrPackageFileIsFetchedWithThePublishersKey) {
    // One signature serves both forms, because it is made over the canonical fields and not over
    // the JSON.
    const std::string sig = signatureOf(package, publisher);
    server.answerPosts("/posts/get_package", json(package, sig, true));
    auto request = fetch({"--request", server.url("/posts/get_package"), "--pid", "demo", "--out",
                          out, "--public-key", publicKeyOf(publisher)},
                         kShortWaits);
    ASSERT_EQ(request->wait(120s), 0) << request->errors();
    expectExtracted();

    // Cleared so that the second run has to download and extract again.
    std::filesystem::remove_all(out);
    testsupport::writeFile(sandbox / "package.json", json(package, sig, false));
    // --pid is given with the package file too, since --public-key needs it.
    auto file =
        fetch({"--package", (sandbox / "package.json").string(), "--base", server.url("/files"),
               "--out", out, "--pid", "demo", "--public-key", publicKeyOf(publisher)},
              kShortWaits);
    ASSERT_EQ(file->wait(120s), 0) << file->errors();
    expectExtracted();
}

TEST_F(SignedFetchTest, WhatThePublisherDidNotSignIsRefusedBeforeAnyDownload) {
    const norv::signing::Ed25519KeyPair stranger = *norv::signing::ed25519Generate();
    const std::string notSigned = "the package is not signed by its publisher: ";
    struct Case {
        const char* name;
        // beforeSigning changes what gets signed. afterSigning changes what is sent after the
        // signature was made, so the two no longer agree.
        std::function<void(SignedPackage&)> beforeSigning;
        std::function<void(SignedPackage&)> afterSigning;
        // A null signer sends the JSON with no signature at all.
        const norv::signing::Ed25519KeyPair* signer;
        std::string publicKey;
        std::string message;
    };
    const std::string key = publicKeyOf(publisher);
    const Case cases[] = {
        {"signed with another key", nullptr, nullptr, &stranger, key,
         "its signature does not verify with the public key"},
        {"a part's SHA-256 changed", nullptr,
         [](SignedPackage& p) { p.parts[1].sha256 = norv::digest::sha256Hex("other"); }, &publisher,
         key, "its signature does not verify with the public key"},
        {"another pname", nullptr, [](SignedPackage& p) { p.pname = "Demo 2"; }, &publisher, key,
         "its signature does not verify with the public key"},
        {"expired", [](SignedPackage& p) { p.expires = NorvAPI::NOW() - 60; }, nullptr, &publisher,
         key, "it has expired"},
        {"unsigned", nullptr, nullptr, nullptr, key, "it carries no signature"},
        // The publisher's key signs all its products: one of them must not
        // stand in for another.
        {"signed for another product", [](SignedPackage& p) { p.pid = "other"; }, nullptr,
         &publisher, key, "it is signed for another product"},
        {"another archive digest", nullptr,
         [](SignedPackage& p) { p.archiveSha256 = norv::digest::sha256Hex("older archive"); },
         &publisher, key, "its signature does not verify with the public key"},
        {"a key that is no key", nullptr, nullptr, &publisher, "publisher",
         "the configured public key is no base64 Ed25519 key of 32 bytes"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so no change reaches the fixture's package.
        SignedPackage fields = package;
        // In "signed for another product" the pid other is both signed and sent, while --pid asks
        // for demo.
        if (c.beforeSigning) c.beforeSigning(fields);
        const std::string sig = c.signer ? signatureOf(fields, *c.signer) : "";
        if (c.afterSigning) c.afterSigning(fields);
        // Each case answers at its own path, so the answers of earlier cases stay separate.
        const std::string path = "/posts/case" + std::to_string(++number);
        server.answerPosts(path, json(fields, sig, true));
        auto run = fetch({"--request", server.url(path), "--pid", "demo", "--out", out,
                          "--public-key", c.publicKey});
        // Exit status 1, exactly this error text, no output folder and no byte of a part sent:
        // every refusal comes before any download.
        EXPECT_EQ(run->wait(60s), 1);
        EXPECT_EQ(run->errors(), "norv-fetch: " + notSigned + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(server.bytesSent("/files/pkg.zip.part1"), 0);
    }
}

// An older signed package, still within its expiry, is refused once a newer
// one was accepted: an attacker who kept the old reply cannot hold users on it.
TEST_F(SignedFetchTest, WithAStateFileAPackageSignedBeforeOneAcceptedIsRefused) {
    // All three runs share this state file, the record of signing times already accepted.
    const std::string state = (sandbox / "state/signing-times").string();
    SignedPackage older = package;
    // Signed 86400 earlier but with the same expiry, so the older package is still valid by
    // itself.
    older.signedAt = package.signedAt - 86400;
    // Each run answers at a new path, clears out and fetches with the shared state file and the
    // short waits.
    const auto run = [&](const SignedPackage& fields, const std::string& path) {
        server.answerPosts(path, json(fields, signatureOf(fields, publisher), true));
        std::filesystem::remove_all(out);
        return fetch({"--request", server.url(path), "--pid", "demo", "--out", out, "--public-key",
                      publicKeyOf(publisher), "--state", state},
                     kShortWaits);
    };
    auto newer = run(package, "/posts/newer");
    ASSERT_EQ(newer->wait(120s), 0) << newer->errors();
    // Taken after the accepted run, so the refused run must add nothing to it.
    const int64_t sentBefore = server.bytesSent("/files/pkg.zip.part1");

    auto old = run(older, "/posts/older");
    EXPECT_EQ(old->wait(60s), 1);
    EXPECT_EQ(old->errors(),
              "norv-fetch: the package is refused: it was signed before a package already "
              "accepted (an older version)\n");
    EXPECT_EQ(server.bytesSent("/files/pkg.zip.part1"), sentBefore);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The same package again is no rollback.
    auto again = run(package, "/posts/again");
    // A signing time equal to the recorded one passes; only an earlier one is refused.
    EXPECT_EQ(again->wait(120s), 0) << again->errors();
}

// A state file that is there but cannot be used: damaged, it once counted as
// empty (the older package was fetched and its time written back); its lock
// held by another process, norv-fetch waited without end. Either refuses
// the package, naming the file, before anything is downloaded.
TEST_F(SignedFetchTest, AStateFileThatCannotBeUsedRefusesThePackageBeforeAnyDownload) {
    const std::filesystem::path state = sandbox / "state/signing-times";
    // The lock file sits beside the state file, with .lock added to its name.
    const std::filesystem::path lockFile = state.string() + ".lock";
    // The folder must exist before the first case writes the state file into it.
    std::filesystem::create_directories(state.parent_path());
    server.answerPosts("/posts/get_package", json(package, signatureOf(package, publisher), true));
    const std::string refused =
        "norv-fetch: the package is refused: the record of signing times accepted before cannot "
        "be used: ";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string why;
    };
    // Constructed before the cases; the second case calls take() so that the lock is held during
    // its run.
    testsupport::FileLockHolder otherLauncher(lockFile);
    const Case cases[] = {
        {"a line that does not read", [&] { testsupport::writeFile(state, "what is this\n"); },
         state.string() + " is damaged (line 1 does not read): remove it"},
        {"the lock held by another process",
         [&] {
             // The damaged file from the first case is removed first, so only the held lock stands
             // in the way.
             std::filesystem::remove(state);
             ASSERT_TRUE(otherLauncher.take());
         },
         "the lock file " + lockFile.string() + " is held by another process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        auto run = fetch({"--request", server.url("/posts/get_package"), "--pid", "demo", "--out",
                          out, "--public-key", publicKeyOf(publisher), "--state", state.string()},
                         kShortWaits);
        EXPECT_EQ(run->wait(60s), 1);
        // Only the start is compared: the refusal text plus the reason, with whatever may follow
        // ignored.
        EXPECT_EQ(run->errors().substr(0, refused.size() + c.why.size()), refused + c.why)
            << run->errors();
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(server.bytesSent("/files/pkg.zip.part1"), 0);
    }
}

// NOW() is an int and wraps on 19 January 2038: with the clock on 1 January
// 2040, a reply that expired the day before counted as valid for decades.
TEST_F(SignedFetchTest, ExpiryAndSigningTimesAreComparedPast2038) {
    // Above 2147483647, the largest 32-bit signed value, so an int holding it wraps.
    const int64_t newYear2040 = 2208988800;
    // KESTROW_TEST_CLOCK sets the run's clock to that value, together with the short waits.
    const std::vector<std::string> in2040 = {"KESTROW_TEST_CLOCK=" + std::to_string(newYear2040),
                                             kShortWaits.front()};
    const std::string state = (sandbox / "state/signing-times").string();
    const auto fetchSigned = [&](const SignedPackage& fields, const std::string& path) {
        server.answerPosts(path, json(fields, signatureOf(fields, publisher), true));
        std::filesystem::remove_all(out);
        return fetch({"--request", server.url(path), "--pid", "demo", "--out", out, "--public-key",
                      publicKeyOf(publisher), "--state", state},
                     in2040);
    };
    SignedPackage expired = package;
    // Signed 7 × 86400 and expired 86400 before the clock; both times are past the 32-bit range.
    expired.signedAt = newYear2040 - 7 * 86400;
    expired.expires = newYear2040 - 86400;
    auto refused = fetchSigned(expired, "/posts/expired");
    EXPECT_EQ(refused->wait(60s), 1);
    EXPECT_EQ(refused->errors(),
              "norv-fetch: the package is not signed by its publisher: it has "
              "expired\n");
    // The refusal comes before any byte of a part is sent.
    EXPECT_EQ(server.bytesSent("/files/pkg.zip.part1"), 0);

    SignedPackage current = package;
    // Signed 3600 before the clock and valid until 86400 after it.
    current.signedAt = newYear2040 - 3600;
    current.expires = newYear2040 + 86400;
    auto accepted = fetchSigned(current, "/posts/current");
    ASSERT_EQ(accepted->wait(120s), 0) << accepted->errors();
    expectExtracted();
    // The state file keeps the full signing time followed by the pid.
    EXPECT_NE(readFile(state).find(" " + std::to_string(current.signedAt) + " demo\n"),
              std::string::npos)
        << readFile(state);
    SignedPackage older = current;
    // One less than the accepted signing time, and refused as older, so the comparison uses all of
    // its bits.
    older.signedAt = current.signedAt - 1;
    auto superseded = fetchSigned(older, "/posts/older");
    EXPECT_EQ(superseded->wait(60s), 1);
    EXPECT_NE(superseded->errors().find("an older version"), std::string::npos)
        << superseded->errors();
}

// Without a key, a SHA-256 that the reply gives is still checked: a part
// whose bytes match the MD5 but not the SHA-256 fails after the retries.
TEST_F(SignedFetchTest, ASha256MismatchFailsAfterTheRetries) {
    SignedPackage fields = package;
    // Part 2's MD5 still matches the served bytes, so only the SHA-256 can reject it; the empty
    // signature makes the reply unsigned.
    fields.parts[1].sha256 = norv::digest::sha256Hex("another part");
    server.answerPosts("/posts/get_package", json(fields, "", true));
    auto run = fetch({"--request", server.url("/posts/get_package"), "--pid", "demo", "--out", out},
                     kShortWaits);
    EXPECT_EQ(run->wait(120s), 1);
    EXPECT_NE(run->errors().find("failed: Out of retry times."), std::string::npos)
        << run->errors();
    // The failure leaves no extracted folder behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out) / "pkg"));
    // The part was fetched once and then again after each of the five failed checks.
    const auto partSize = static_cast<int64_t>(package.parts[1].size);
    EXPECT_GE(server.bytesSent("/files/pkg.zip.part2"), 6 * partSize);
}

}  // namespace
