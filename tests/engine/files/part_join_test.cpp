#include "files/part_join.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "files/file_size.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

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
    JoinProgress record = [this](int32_t index, int32_t count) {
        progress.emplace_back(index, count);
    };
};

TEST_F(PartJoinTest, JoinsPartsInOrderAndReportsEachPart) {
    const std::string a = bytes(1000, 'a'), b = bytes(1024, 'B'), c;
    joinParts(
        path("pkg.rar"), parts({a, b, c}), [] { return false; }, record);

    EXPECT_EQ(fileSize(path("pkg.rar")), 2024);
    EXPECT_EQ(readFile(sandbox / "pkg.rar"), a + b);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}}));
}

TEST_F(PartJoinTest, CancelBeforeTheSecondPartKeepsOnlyTheFirst) {
    const std::string a = bytes(1000, 'a');
    int asked = 0;
    joinParts(
        path("pkg.rar"), parts({a, bytes(1024, 'B'), "xyz"}), [&] { return ++asked > 1; }, record);

    EXPECT_EQ(readFile(sandbox / "pkg.rar"), a);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}}));
}

// A part of many megabytes is not copied whole once a stop is asked for: the
// join ends at the next step, the archive a prefix of the part.
TEST_F(PartJoinTest, AStopWithinABigPartEndsTheJoinBeforeThePartIsWhole) {
    const std::string big = testsupport::patternContent(24 << 20, 3);
    int asked = 0;
    joinParts(
        path("pkg.rar"), parts({big}), [&] { return ++asked > 1; }, record);

    const std::string joined = readFile(sandbox / "pkg.rar");
    EXPECT_GT(asked, 1) << "no stop was looked for within the part";
    EXPECT_GT(joined.size(), 0u);
    EXPECT_LT(joined.size(), big.size());
    EXPECT_EQ(joined, big.substr(0, joined.size()));
}

TEST_F(PartJoinTest, LeavesOutAPartThatCannotBeOpenedAndReplacesAnOldArchive) {
    writeFile(sandbox / "pkg.rar", bytes(5000, 'z'));
    std::vector<std::wstring> paths = parts({"first", "", "third"});
    paths[1] = path("missing");
    std::filesystem::create_directory(sandbox / "folder");
    paths.push_back(path("folder"));

    joinParts(path("pkg.rar"), paths, {}, record);

    EXPECT_EQ(readFile(sandbox / "pkg.rar"), "firstthird");
    EXPECT_EQ(progress.size(), 4u);
}

TEST_F(PartJoinTest, AnArchiveThatCannotBeCreatedEndsTheJoinAtOnce) {
    std::filesystem::create_directory(sandbox / "pkg.rar");
    joinParts(path("pkg.rar/inner/pkg.rar"), parts({"a", "b"}), {}, record);

    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox / "pkg.rar/inner"));
}

// Parts of several GiB: sizes past 2^31 and 2^32 must survive the join. The
// parts are sparse (a hole between marked bytes), and the join keeps holes,
// so the test writes a few KiB instead of gigabytes.
TEST_F(PartJoinTest, JoinsPartsLargerThanFourGiB) {
    constexpr int64_t kBig = (int64_t{1} << 32) + 4096 + 17;
    const std::string head = bytes(3000, 'h'), tail = bytes(1500, 't');
    {
        const int out = ::open((sandbox / "part0").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::pwrite(out, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        const off_t tailAt = kBig - static_cast<off_t>(tail.size());
        ASSERT_EQ(::pwrite(out, tail.data(), tail.size(), tailAt),
                  static_cast<ssize_t>(tail.size()));
        ::close(out);
    }
    // A second big part that ends in a hole, then a small one.
    writeFile(sandbox / "part1", "m");
    ASSERT_EQ(::truncate((sandbox / "part1").c_str(), (int64_t{1} << 31) + 5), 0);
    writeFile(sandbox / "part2", "end");

    joinParts(path("pkg.rar"), {path("part0"), path("part1"), path("part2")}, {}, record);

    const int64_t part1Size = (int64_t{1} << 31) + 5;
    ASSERT_EQ(fileSize(path("pkg.rar")), kBig + part1Size + 3);
    const int in = ::open((sandbox / "pkg.rar").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    auto readAt = [in](int64_t offset, size_t length) {
        std::string text(length, '\0');
        const ssize_t got = ::pread(in, text.data(), length, offset);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return text;
    };
    EXPECT_EQ(readAt(0, head.size()), head);
    EXPECT_EQ(readAt(head.size(), 8), std::string(8, '\0'));
    EXPECT_EQ(readAt(kBig - static_cast<int64_t>(tail.size()), tail.size()), tail);
    EXPECT_EQ(readAt(kBig, 2), std::string("m\0", 2));
    EXPECT_EQ(readAt(kBig + part1Size - 1, 4), std::string("\0end", 4));
    ::close(in);
    struct stat info {};
    ASSERT_EQ(::stat((sandbox / "pkg.rar").c_str(), &info), 0);
    EXPECT_LT(info.st_blocks * 512, int64_t{1} << 20) << "the holes were written out";
}

TEST(FileSize, CountsTheBytesOfRegularFilesOnly) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "empty", "");
    writeFile(sandbox / "three", "abc");
    std::filesystem::create_directory(sandbox / "folder");
    std::filesystem::create_symlink(sandbox / "three", sandbox / "link");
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
