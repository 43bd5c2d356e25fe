// Linux only: the parts here are sparse files, whose holes the join keeps
// where the system reports them (SEEK_DATA, SEEK_HOLE). Downloads write parts
// front to back and never sparse, so on Windows the join copies all bytes and
// this test would write gigabytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/file_size.h"
#include "files/part_join.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::writeFile;

// Parts of several GiB: sizes past 2^31 and 2^32 must survive the join. The
// parts are sparse (a hole between marked bytes), and the join keeps holes,
// so the test writes a few KiB instead of gigabytes.
TEST(PartJoin, JoinsPartsLargerThanFourGiB) {
    testsupport::Sandbox sandbox;
    const auto path = [&](const std::string& name) { return (sandbox / name).wstring(); };
    constexpr int64_t kBig = (int64_t{1} << 32) + 4096 + 17;
    const std::string head = testsupport::patternContent(3000, 1);
    const std::string tail = testsupport::patternContent(1500, 2);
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

    joinParts(path("pkg.rar"), {path("part0"), path("part1"), path("part2")}, {}, {});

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

}  // namespace
}  // namespace norv::files
