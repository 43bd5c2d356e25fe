/*
 * Tests for pack, which turns a product folder into a zip, or takes a given zip or rar as it is,
 * splits the archive into numbered part files of at most partSize bytes, and writes package.json
 * with each part's name, MD5 and size. Joining the parts in the order of description.parts
 * rebuilds the archive, and extracting it must give back the original tree, links and executable
 * bits included. Further tests cover repacking into the same folder, failures that must leave no
 * part behind, mirrors carried into package.json and the package reply, and how parsePackOptions
 * reads and refuses a command line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "archive/archive_extraction.h"
#include "cli/pack_command.h"
#include "command/command_error.h"
#include "files/file_md5.h"
#include "norvcore/norv_api.h"
#include "norvcore/norv_package_reply.h"
#include "serve/package_reply.h"
#include "server_fixture.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CommandError;
using kestrow::server::PackageDescription;
using kestrow::server::PackOptions;
using kestrow::server::UsageError;
using testsupport::readFile;
using testsupport::writeFile;

// Concatenates the part files in the order the description lists them, which is the order that
// rebuilds the archive.
std::string joinParts(const fs::path& folder, const PackageDescription& description) {
    std::string archive;
    for (const auto& part : description.parts) archive += readFile(folder / part.file);
    return archive;
}

// Every file, folder and link below `folder` with what it holds (a file: the
// MD5 of its bytes and whether it is executable; a link: its target).
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    // A sorted map keyed on the generic relative path, so two trees compare equal whatever order
    // the directory walk visits them in.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        // Links are checked first because is_directory follows a link, so a link to a folder would
        // otherwise be recorded as a folder and its target text lost.
        if (entry.is_symlink())
            tree[name] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "folder";
        else
            tree[name] = std::string(access(entry.path().c_str(), X_OK) == 0 ? "exec:" : "file:") +
                         norv::files::fileMd5(norv::text::fromUtf8(entry.path().string()));
    }
    return tree;
}

// Fills pid and name, which the parser requires, with fixed values; tests change single fields
// afterwards.
PackOptions optionsFor(const fs::path& product, const fs::path& out, uint64_t partSize) {
    PackOptions options;
    options.product = product;
    options.out = out;
    options.pid = "7";
    options.name = "Demo";
    options.partSize = partSize;
    return options;
}

TEST(Pack, FolderBecomesZipPartsThatExtractToTheSameTree) {
    testsupport::Sandbox sandbox;
    const fs::path product = sandbox / "product";
    servertest::makeProductFolder(product, 150000);
    // A relative link inside the product: treeOf compares the link text, so the zip must hold the
    // link itself and not a copy of payload.bin.
    fs::create_symlink("data/payload.bin", product / "payload-link");
    const fs::path out = sandbox / "packages" / "7";

    PackOptions options = optionsFor(product, out, 64 * 1024);
    // Quotes and UTF-8 bytes in the name: expectedJson shows the quotes escaped and the UTF-8
    // bytes written through unescaped.
    options.name = "Demo \"\xE4\xBA\xA7\xE5\x93\x81\"";
    const PackageDescription description = kestrow::server::pack(options);

    ASSERT_EQ(description.fname, "product.zip");
    ASSERT_GE(description.parts.size(), 2u);
    std::string expectedJson =
        "{\"pid\":\"7\",\"fname\":\"product.zip\",\"pname\":\"Demo "
        "\\\"\xE4\xBA\xA7\xE5\x93\x81\\\"\",\"parts\":[";
    for (size_t i = 0; i < description.parts.size(); ++i) {
        const auto& part = description.parts[i];
        // Parts are named after the archive with ".part" and a number counted from 1.
        const fs::path file = out / ("product.zip.part" + std::to_string(i + 1));
        EXPECT_EQ(part.file, file.filename());
        EXPECT_EQ(part.size, fs::file_size(file));
        EXPECT_EQ(part.md5, norv::files::fileMd5(file.wstring()));
        // Every part but the last is exactly partSize; the last holds the remainder, which may
        // also be a full part.
        if (i + 1 < description.parts.size()) {
            EXPECT_EQ(part.size, 64u * 1024);
        }
        expectedJson += std::string(i ? "," : "") + "{\"file\":\"" + part.file + "\",\"md5\":\"" +
                        part.md5 + "\",\"size\":" + std::to_string(part.size) + "}";
    }
    // package.json is compact JSON with the fields in the order pid, fname, pname, parts, and ends
    // with one newline.
    EXPECT_EQ(readFile(out / "package.json"), expectedJson + "]}\n");

    writeFile(sandbox / "joined.zip", joinParts(out, description));
    ASSERT_TRUE(norv::archive::extractZip((sandbox / "joined.zip").wstring(),
                                          (sandbox / "extracted").wstring()));
    EXPECT_EQ(treeOf(sandbox / "extracted"), treeOf(product));
    // The executable bit of setup.exe must survive the round trip through the zip.
    EXPECT_TRUE(treeOf(sandbox / "extracted").at("setup.exe").starts_with("exec:"));
}

TEST(Pack, ArchiveIsSplitAsItIsAtEveryPartSize) {
    testsupport::Sandbox sandbox;
    // Pack reads a given archive only as far as its signature.
    const fs::path zip = sandbox / "given.zip";
    // Four signature bytes plus 996 give a 1000-byte archive.
    const std::string original = "PK\x03\x04" + testsupport::patternContent(996);
    writeFile(zip, original);

    struct Case {
        uint64_t partSize;
        std::vector<uint64_t> sizes;
    };
    // The 1000 bytes are cut into whole parts plus a remainder: at 251 that is three parts of 251
    // (753 bytes) and 247 left; at 999 the remainder is 1; a part size of 1000 or more gives one
    // part of 1000.
    const Case cases[] = {
        {250, {250, 250, 250, 250}},
        {251, {251, 251, 251, 247}},
        {999, {999, 1}},
        {1000, {1000}},
        {3000, {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("part size " + std::to_string(c.partSize));
        const fs::path out = sandbox / ("out" + std::to_string(c.partSize));
        const PackageDescription description =
            kestrow::server::pack(optionsFor(zip, out, c.partSize));
        EXPECT_EQ(description.fname, "given.zip");
        std::vector<uint64_t> sizes;
        for (const auto& part : description.parts) sizes.push_back(part.size);
        EXPECT_EQ(sizes, c.sizes);
        // The given archive is split as it is, not repacked, so the joined parts equal its bytes.
        EXPECT_EQ(joinParts(out, description), original);
    }
}

TEST(Pack, RarArchiveKeepsItsKindAndAnotherName) {
    testsupport::Sandbox sandbox;
    const fs::path rar = sandbox / "Given.RAR";
    testsupport::writeStoredRar(rar, {testsupport::fileEntry("setup.exe", "run")});
    // The source file name ends in .RAR, but archiveName replaces it, and the part names follow
    // archiveName.
    PackOptions options = optionsFor(rar, sandbox / "out", 1 << 20);
    options.archiveName = "renamed.rar";
    const PackageDescription description = kestrow::server::pack(options);
    EXPECT_EQ(description.fname, "renamed.rar");
    ASSERT_EQ(description.parts.size(), 1u);
    EXPECT_EQ(description.parts[0].file, "renamed.rar.part1");
    EXPECT_EQ(joinParts(sandbox / "out", description), readFile(rar));
}

// The first pack leaves more than three parts; the second, at 1 MiB, leaves one, so the stale
// parts must be removed while the publisher's notes.txt stays.
TEST(Pack, RepackingReplacesThePreviousPackageOnly) {
    testsupport::Sandbox sandbox;
    servertest::makeProductFolder(sandbox / "product", 100000);
    const fs::path out = sandbox / "out";
    fs::create_directories(out);
    writeFile(out / "notes.txt", "the publisher's own file");
    const auto first = kestrow::server::pack(optionsFor(sandbox / "product", out, 20000));
    ASSERT_GT(first.parts.size(), 3u);

    const auto second = kestrow::server::pack(optionsFor(sandbox / "product", out, 1 << 20));
    ASSERT_EQ(second.parts.size(), 1u);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"notes.txt", "package.json", "product.zip.part1"}));
    EXPECT_EQ(readFile(out / "package.json"), kestrow::server::descriptionJson(second));
}

TEST(Pack, FailuresNameTheFaultAndLeaveNoPart) {
    testsupport::Sandbox sandbox;
    servertest::makeProductFolder(sandbox / "product");
    fs::create_directories(sandbox / "hollow" / "inner");
    writeFile(sandbox / "notes.txt", "text");
    writeFile(sandbox / "fake.zip", "this is no zip archive");
    testsupport::writeStoredRar(sandbox / "real.rar", {testsupport::fileEntry("a", "b")});

    struct Case {
        const char* name;
        fs::path product;
        fs::path out;
        std::string archiveName;
        std::string message;
    };
    // Each case gives the text its error message must contain, from a missing product to an
    // archive name of the wrong kind for the product.
    const Case cases[] = {
        {"missing product", sandbox / "absent", sandbox / "o1", "", "does not exist"},
        {"folder without files", sandbox / "hollow", sandbox / "o2", "", "holds no file"},
        {"neither folder nor archive", sandbox / "notes.txt", sandbox / "o3", "",
         "must be a folder, a .zip or a .rar archive"},
        {"zip name, other content", sandbox / "fake.zip", sandbox / "o4", "", "is no zip archive"},
        {"output below a file", sandbox / "product", sandbox / "notes.txt" / "o5", "",
         "cannot write to"},
        {"output inside the product", sandbox / "product", sandbox / "product" / "o6", "",
         "must lie outside the product folder"},
        {"folder packed under a rar name", sandbox / "product", sandbox / "o7", "x.rar",
         "must be a file name ending in .zip"},
        {"rar under a zip name", sandbox / "real.rar", sandbox / "o8", "x.zip",
         "must be a file name ending in .rar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackOptions options = optionsFor(c.product, c.out, 1000);
        options.archiveName = c.archiveName;
        try {
            kestrow::server::pack(options);
            ADD_FAILURE() << "packed";
        } catch (const CommandError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // A failed pack either creates no output folder or leaves it empty.
        EXPECT_FALSE(fs::exists(c.out) && !fs::is_empty(c.out));
    }
}

TEST(Pack, PartFilesThatCannotBeWrittenAreRemovedAgain) {
    testsupport::Sandbox sandbox;
    servertest::makeProductFolder(sandbox / "product", 50000);
    const fs::path out = sandbox / "out";
    fs::create_directories(out);
    // A folder in the place of the third part stops the writer there.
    fs::create_directories(out / "product.zip.part3");
    // At 10000 bytes per part, parts 1 and 2 are written before the writer hits the folder
    // standing where part 3 would go.
    EXPECT_THROW(kestrow::server::pack(optionsFor(sandbox / "product", out, 10000)), CommandError);
    // The parts already written are deleted again, and no package.json is written.
    EXPECT_FALSE(fs::exists(out / "product.zip.part1"));
    EXPECT_FALSE(fs::exists(out / "product.zip.part2"));
    EXPECT_FALSE(fs::exists(out / "package.json"));
}

TEST(PackOptions, ReadTheCommandLine) {
    const auto options = kestrow::server::parsePackOptions(
        {"--product", "p", "--out", "o", "--pid", "12", "--name", "A/B Player", "--part-size", "3M",
         "--archive-name", "a.zip"});
    EXPECT_EQ(options.product, "p");
    EXPECT_EQ(options.out, "o");
    EXPECT_EQ(options.pid, "12");
    EXPECT_EQ(options.name, "A/B Player");
    // The M suffix counts in mebibytes: "3M" gives 3 << 20, that is 3145728 bytes.
    EXPECT_EQ(options.partSize, 3u << 20);
    EXPECT_EQ(options.archiveName, "a.zip");
    // Without --part-size the default part size applies.
    EXPECT_EQ(kestrow::server::parsePackOptions(
                  {"--product", "p", "--out", "o", "--pid", "1", "--name", "n"})
                  .partSize,
              kestrow::server::kDefaultPartSize);
}

TEST(PackOptions, MirrorsMayBeRepeatedAndMustBeHttpUrls) {
    const std::vector<std::string> base = {"--product", "p", "--out",  "o",
                                           "--pid",     "1", "--name", "n"};
    const auto withMirrors = [&base](std::vector<std::string> mirrors) {
        std::vector<std::string> args = base;
        // Each mirror is passed with its own --mirror flag.
        for (std::string& mirror : mirrors) args.insert(args.end(), {"--mirror", mirror});
        return kestrow::server::parsePackOptions(args).mirrors;
    };
    EXPECT_EQ(withMirrors({}), std::vector<std::string>{});
    // A trailing slash is dropped, so the third mirror equals the first and is kept only once; the
    // order of first appearance stays.
    EXPECT_EQ(withMirrors({"https://m1.test/7/", "http://m2.test:81/p/7", "https://m1.test/7"}),
              (std::vector<std::string>{"https://m1.test/7", "http://m2.test:81/p/7"}));
    // Refused are a scheme other than http or https, no scheme, no host, a space in the host, and
    // an empty value.
    for (const char* bad : {"ftp://m.test/7", "m.test/7", "http://", "https://a b/7", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(withMirrors({bad}), UsageError);
    }
}

// The mirrors stay in package.json and reach every part of the reply, under
// the part's own file name, beside the URL of the serving server.
TEST(Pack, MirrorsAreKeptAndServedWithEveryPart) {
    testsupport::Sandbox sandbox;
    const fs::path zip = sandbox / "given.zip";
    writeFile(zip, "PK\x03\x04" + testsupport::patternContent(996));
    // 1000 bytes at 600 per part give two parts, of 600 and 400 bytes.
    PackOptions options = optionsFor(zip, sandbox / "7", 600);
    options.mirrors = {"https://m1.test/7", "http://m2.test:81/files/7"};
    kestrow::server::pack(options);
    const PackageDescription description = kestrow::server::readDescription(sandbox / "7");
    EXPECT_EQ(description.mirrors, options.mirrors);

    // The server's reply text is read back by the client-side parser, so both sides are checked
    // together.
    const NorvPackageReply reply = NorvPackageReply::FromReply(NorvAPI::JsonDecode(
        norv::text::fromUtf8(kestrow::server::packageReply(description, "http://h.test/parts"))
            .c_str()));
    ASSERT_EQ(reply.parts.size(), 2u);
    // A part's URL is the base URL, the pid and the part's file name, joined by slashes.
    EXPECT_EQ(reply.parts[1].url, L"http://h.test/parts/7/given.zip.part2");
    // Each mirror gets the part's own file name appended after a slash.
    EXPECT_EQ(reply.parts[1].mirrors,
              (std::vector<std::wstring>{L"https://m1.test/7/given.zip.part2",
                                         L"http://m2.test:81/files/7/given.zip.part2"}));
    EXPECT_EQ(reply.judge(), NorvPackageVerdict::Usable);

    // Packed again without them, the package has none.
    options.mirrors.clear();
    kestrow::server::pack(options);
    EXPECT_TRUE(kestrow::server::readDescription(sandbox / "7").mirrors.empty());
}

TEST(PackOptions, RefuseMalformedValues) {
    // The base gives only product and output, so each case supplies pid and name itself, which
    // lets a case leave one out.
    const std::vector<std::string> base = {"--product", "p", "--out", "o"};
    struct Case {
        std::vector<std::string> more;
        const char* message;
    };
    // Part sizes of zero, negative, non-numeric, with an unknown or bare suffix, or too large are
    // refused, as are a pid holding a slash or "..", a name with a line break or bytes that are
    // not UTF-8, an archive name with a slash, a missing, unknown, repeated or valueless option.
    const Case cases[] = {
        {{"--pid", "1", "--name", "n", "--part-size", "0"}, "--part-size"},
        {{"--pid", "1", "--name", "n", "--part-size", "-5"}, "--part-size"},
        {{"--pid", "1", "--name", "n", "--part-size", "abc"}, "--part-size"},
        {{"--pid", "1", "--name", "n", "--part-size", "10X"}, "--part-size"},
        {{"--pid", "1", "--name", "n", "--part-size", "K"}, "--part-size"},
        {{"--pid", "1", "--name", "n", "--part-size", "99999999999G"}, "--part-size"},
        {{"--pid", "a/b", "--name", "n"}, "--pid"},
        {{"--pid", "..", "--name", "n"}, "--pid"},
        {{"--pid", "1", "--name", "two\nlines"}, "--name"},
        {{"--pid", "1", "--name", "\xFF\xFE"}, "--name"},
        {{"--pid", "1", "--name", "n", "--archive-name", "a/b.zip"}, "--archive-name"},
        {{"--pid", "1"}, "missing option --name"},
        {{"--pid", "1", "--name", "n", "--colour", "red"}, "unknown option --colour"},
        {{"--pid", "1", "--name", "n", "--pid", "2"}, "given twice"},
        {{"--pid", "1", "--name"}, "needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.more.begin(), c.more.end());
        SCOPED_TRACE(c.message);
        try {
            kestrow::server::parsePackOptions(args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // Only the option named in the message is checked, not the whole wording.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
