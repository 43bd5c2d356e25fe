/*
 * Checks that joinParts writes the listed parts one after another into one archive, with an
 * optional stop check and a progress call per part, and checks fileSize. The fixture owns a
 * sandbox, writes the parts and records each progress call as an index and count pair. The cases
 * cover order, a stop between parts and within one, parts that cannot be opened, replacing an old
 * archive and an archive that cannot be created.
 */
#include "files/part_join.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "files/file_size.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The content repeats every 23 bytes from first: bytes(3, 'a') is "abc" and index 23 wraps back to
// 'a', so a shifted block shows up in the comparison.
std::string bytes(size_t count, char first) {
    std::string text(count, '\0');
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>(first + i % 23);
    return text;
}

class PartJoinTest : public ::testing::Test {
  protected:
    std::wstring path(const std::string& name) const { return (sandbox / name).wstring(); }

    // Writes the parts "part0", "part1", ... and returns their paths.
    std::vector<std::wstring> parts(const std::vector<std::string>& contents) const {
        std::vector<std::wstring> paths;
        for (size_t i = 0; i < contents.size(); ++i) {
            const std::string name = "part" + std::to_string(i);
            writeFile(sandbox / name, contents[i]);
            paths.push_back(path(name));
        }
        return paths;
    }

    testsupport::Sandbox sandbox;
    std::vector<std::pair<int32_t, int32_t>> progress;
    // Passed to joinParts as the progress callback; each call appends its pair, so tests compare
    // the whole sequence.
    JoinProgress record = [this](int32_t index, int32_t count) {
        progress.emplace_back(index, count);
    };
};

TEST_F(PartJoinTest, JoinsPartsInOrderAndReportsEachPart) {
    // c is empty: it still gets its progress call {2, 3} and adds nothing to 1000 + 1024 = 2024
    // bytes.
    const std::string a = bytes(1000, 'a'), b = bytes(1024, 'B'), c;
    joinParts(
        path("pkg.rar"), parts({a, b, c}), [] { return false; }, record);

    EXPECT_EQ(fileSize(path("pkg.rar")), 2024);
    EXPECT_EQ(readFile(sandbox / "pkg.rar"), a + b);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}}));
}

TEST_F(PartJoinTest, CancelBeforeTheSecondPartKeepsOnlyTheFirst) {
    const std::string a = bytes(1000, 'a');
    // The stop check returns false on its first call and true from the second, so only part 0 is
    // joined and reported.
    int asked = 0;
    joinParts(
        path("pkg.rar"), parts({a, bytes(1024, 'B'), "xyz"}), [&] { return ++asked > 1; }, record);

    EXPECT_EQ(readFile(sandbox / "pkg.rar"), a);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}}));
}

// A part of many megabytes is not copied whole once a stop is asked for: the
// join ends at the next step, the archive a prefix of the part.
TEST_F(PartJoinTest, AStopWithinABigPartEndsTheJoinBeforeThePartIsWhole) {
    // The part is large enough that the join asks about a stop more than once within it, as the
    // check on asked below demands.
    const std::string big = testsupport::patternContent(24 << 20, 3);
    int asked = 0;
    joinParts(
        path("pkg.rar"), parts({big}), [&] { return ++asked > 1; }, record);

    const std::string joined = readFile(sandbox / "pkg.rar");
    EXPECT_GT(asked, 1) << "no stop was looked for within the part";
    EXPECT_GT(joined.size(), 0u);
    EXPECT_LT(joined.size(), big.size());
    // What was written must be an unbroken prefix of the part.
    EXPECT_EQ(joined, big.substr(0, joined.size()));
}

TEST_F(PartJoinTest, LeavesOutAPartThatCannotBeOpenedAndReplacesAnOldArchive) {
    writeFile(sandbox / "pkg.rar", bytes(5000, 'z'));
    std::vector<std::wstring> paths = parts({"first", "", "third"});
    // The second part becomes a missing path and a folder is added as a fourth; both are left out,
    // yet all four are reported.
    paths[1] = path("missing");
    std::filesystem::create_directory(sandbox / "folder");
    paths.push_back(path("folder"));

    joinParts(path("pkg.rar"), paths, {}, record);

    // The old 5000-byte archive is replaced, not appended to.
    EXPECT_EQ(readFile(sandbox / "pkg.rar"), "firstthird");
    EXPECT_EQ(progress.size(), 4u);
}

TEST_F(PartJoinTest, AnArchiveThatCannotBeCreatedEndsTheJoinAtOnce) {
    std::filesystem::create_directory(sandbox / "pkg.rar");
    // The archive would lie in a missing folder below a folder named pkg.rar; no part is reported
    // and no folder is made on the way.
    joinParts(path("pkg.rar/inner/pkg.rar"), parts({"a", "b"}), {}, record);

    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox / "pkg.rar/inner"));
}

TEST(FileSize, CountsTheBytesOfRegularFilesOnly) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "empty", "");
    writeFile(sandbox / "three", "abc");
    std::filesystem::create_directory(sandbox / "folder");
    std::error_code error;
    std::filesystem::create_symlink(sandbox / "three", sandbox / "link", error);
    if (error == std::errc::function_not_supported)
        GTEST_SKIP() << "std::filesystem of MinGW-w64 cannot create symbolic links: "
                     << error.message();
    ASSERT_FALSE(error) << error.message();
    // fileSize follows the link to its 3-byte file and gives 0 for a missing path and for a
    // folder.
    const std::pair<const char*, int64_t> cases[] = {
        {"three", 3}, {"link", 3}, {"empty", 0}, {"missing", 0}, {"folder", 0}};
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileSize((sandbox / name).wstring()), size);
    }
    EXPECT_EQ(fileSize(L""), 0);
}

}  // namespace
}  // namespace norv::files
