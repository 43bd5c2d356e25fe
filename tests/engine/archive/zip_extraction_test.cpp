/*
 * Exercises extractZip, which takes only an archive path and a target folder and returns whether
 * every entry came out. writeZip builds sandbox/pkg.zip, and extraction goes into sandbox/out/pkg.
 * The tests cover files, folders and inner links, writing over an earlier run, archives that
 * cannot be read, and entries or links that would lead outside the target.
 */
#include <gtest/gtest.h>

#include <set>

#include "archive/archive_extraction.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"

namespace norv::archive {
namespace {

using testsupport::fileEntry;
using testsupport::folderEntry;
using testsupport::linkEntry;
using testsupport::readFile;
using testsupport::writeFile;
using testsupport::writeStoredRar;
using testsupport::writeZip;

class ZipExtractionTest : public ::testing::Test {
  protected:
    std::wstring archive() const { return (sandbox / "pkg.zip").wstring(); }
    std::filesystem::path target() const { return sandbox / "out/pkg"; }
    bool extract() const { return extractZip(archive(), target().wstring()); }

    testsupport::Sandbox sandbox;
};

// out/pkg does not exist yet, so extraction must create it; ./ names the target itself, and the
// link keeps its relative text.
TEST_F(ZipExtractionTest, ExtractsFilesFoldersAndInnerLinksIntoAMissingFolder) {
    writeZip(sandbox / "pkg.zip",
             {folderEntry("./"), folderEntry("docs/"), fileEntry("setup.exe", "MZ setup"),
              fileEntry("docs/readme.txt", "read me"), fileEntry("data/deep/pack.bin", "pack"),
              fileEntry("Données/安装.txt", "unicode"), fileEntry("empty.txt", ""),
              linkEntry("current", "data/deep/pack.bin")});

    ASSERT_TRUE(extract());
    EXPECT_EQ(readFile(target() / "setup.exe"), "MZ setup");
    EXPECT_EQ(readFile(target() / "docs/readme.txt"), "read me");
    EXPECT_EQ(readFile(target() / "data/deep/pack.bin"), "pack");
    EXPECT_EQ(readFile(target() / "Données/安装.txt"), "unicode");
    EXPECT_TRUE(std::filesystem::is_regular_file(target() / "empty.txt"));
    EXPECT_EQ(std::filesystem::read_symlink(target() / "current"), "data/deep/pack.bin");
}

TEST_F(ZipExtractionTest, WritesOverFilesLeftFromAnEarlierRun) {
    std::filesystem::create_directories(target());
    // The old content is longer than the new, so reading back exactly new shows that the file was
    // cut, not just partly overwritten; the unrelated file stays.
    writeFile(target() / "setup.exe", "an older and longer setup");
    writeFile(target() / "unrelated", "kept");
    writeZip(sandbox / "pkg.zip", {fileEntry("setup.exe", "new")});

    ASSERT_TRUE(extract());
    EXPECT_EQ(readFile(target() / "setup.exe"), "new");
    EXPECT_EQ(readFile(target() / "unrelated"), "kept");
}

TEST_F(ZipExtractionTest, ArchivesThatCannotBeReadFail) {
    EXPECT_FALSE(extract()) << "missing archive";

    writeFile(sandbox / "pkg.zip", "this is no archive at all");
    EXPECT_FALSE(extract()) << "garbage";

    writeStoredRar(sandbox / "pkg.zip", {fileEntry("setup.exe", "MZ")});
    EXPECT_FALSE(extract()) << "a rar archive named .zip";

    // Keeping the first half drops the archive's tail, including the end of the entry's data.
    writeZip(sandbox / "pkg.zip", {fileEntry("setup.exe", std::string(5000, 's'))});
    std::string cut = readFile(sandbox / "pkg.zip");
    cut.resize(cut.size() / 2);
    writeFile(sandbox / "pkg.zip", cut);
    EXPECT_FALSE(extract()) << "cut short";

    writeZip(sandbox / "pkg.zip", {fileEntry("setup.exe", "MZ setup program, MZ setup program")});
    std::string damaged = readFile(sandbox / "pkg.zip");
    // The first entry's data follows its local header (30 bytes, name, extra field).
    const size_t data =
        30 + static_cast<unsigned char>(damaged[26]) + static_cast<unsigned char>(damaged[28]);
    ASSERT_LT(data + 4, damaged.size());
    // Flips one bit in the fifth byte of the entry's data, leaving every header intact.
    damaged[data + 4] ^= 0x20;
    writeFile(sandbox / "pkg.zip", damaged);
    EXPECT_FALSE(extract()) << "damaged data";

    // blocker is a plain file, so no folder can be created beneath it.
    writeFile(sandbox / "blocker", "a file where the folder should be");
    writeZip(sandbox / "pkg.zip", {fileEntry("setup.exe", "MZ")});
    EXPECT_FALSE(extractZip(archive(), (sandbox / "blocker/pkg").wstring())) << "no folder";
}

// Every malicious archive also carries a harmless entry, which is still
// written; nothing at all appears outside the target folder.
TEST_F(ZipExtractionTest, RefusesEntriesThatWouldReachOutsideTheFolder) {
    const std::filesystem::path outside = sandbox / "outside";
    std::filesystem::create_directories(outside);
    writeFile(outside / "keep", "x");
    const std::string escaped = (sandbox / "escaped").string();

    struct Case {
        const char* what;
        std::vector<testsupport::ArchiveEntry> entries;
    };
    // In link chain, self leads to the target and hop to self/../.., that is out/pkg, then out,
    // then the sandbox, so hop/escaped would land beside pkg.zip. Even a link that stays inside
    // must not be written through.
    const Case cases[] = {
        {"absolute path", {fileEntry(escaped, "evil")}},
        {"dot-dot path", {fileEntry("../../escaped", "evil")}},
        {"dot-dot inside a path", {fileEntry("docs/../../../escaped", "evil")}},
        {"backslash dot-dot path", {fileEntry("..\\..\\escaped", "evil")}},
        {"absolute link", {linkEntry("link", outside.string()), fileEntry("link/escaped", "e")}},
        {"upward link", {linkEntry("up", "../../outside"), fileEntry("up/escaped", "evil")}},
        {"link chain",
         {linkEntry("self", "."), linkEntry("hop", "self/../.."), fileEntry("hop/escaped", "e")}},
        {"write through an inner link",
         {linkEntry("self", "."), fileEntry("self/through", "evil")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a removed target and adds the harmless setup.exe, which must be
        // written though the result is false.
        std::filesystem::remove_all(target());
        std::vector<testsupport::ArchiveEntry> entries = c.entries;
        entries.push_back(fileEntry("setup.exe", "MZ"));
        writeZip(sandbox / "pkg.zip", entries);

        EXPECT_FALSE(extract());
        EXPECT_EQ(readFile(target() / "setup.exe"), "MZ");
        // Every file in the sandbox outside the target, matched by path prefix, must be one that
        // was there before.
        std::set<std::filesystem::path> found;
        for (const auto& item : std::filesystem::recursive_directory_iterator(sandbox.path()))
            if (!item.is_directory() && item.path().native().rfind(target().native(), 0) != 0)
                found.insert(item.path());
        EXPECT_EQ(found, (std::set<std::filesystem::path>{sandbox / "pkg.zip", outside / "keep"}));
        // Any link left inside must resolve under the target; both paths are resolved, so the
        // prefix test compares like with like.
        const std::filesystem::path root = std::filesystem::canonical(target());
        for (const auto& item : std::filesystem::recursive_directory_iterator(target())) {
            if (!item.is_symlink()) continue;
            const std::filesystem::path leadsTo = std::filesystem::weakly_canonical(item.path());
            EXPECT_EQ(leadsTo.native().rfind(root.native(), 0), 0u) << item.path() << " leads out";
        }
    }
}

}  // namespace
}  // namespace norv::archive
