#include "files/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "files/file_descriptor.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The kernel copies between plain files (Linux); an output opened for
// appending makes it refuse, so the read and write loop copies instead, as it
// always does on Windows. Both must give the
// same bytes, stop at the input's end and leave both positions after the copy.
TEST(CopyBytes, CopiesTheAskedBytesByEitherWay) {
    testsupport::Sandbox sandbox;
    const std::string content = testsupport::patternContent(300 * 1024, 7);
    writeFile(sandbox / "in", content);
    struct Case {
        const char* name;
        int outFlags;
        int64_t skip;
        int64_t length;
        int64_t expected;
    };
    const Case cases[] = {
        {"kernel, middle", O_WRONLY | O_CREAT | O_TRUNC, 1000, 200 * 1024, 200 * 1024},
        {"kernel, past the end", O_WRONLY | O_CREAT | O_TRUNC, 1000, 1 << 20, 300 * 1024 - 1000},
        {"loop, middle", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 1000, 200 * 1024, 200 * 1024},
        {"loop, past the end", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 1000, 1 << 20,
         300 * 1024 - 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const FileDescriptor in(sandbox / "in", O_RDONLY);
            const FileDescriptor out(sandbox / "out", c.outFlags, 0644);
            ASSERT_TRUE(in.valid());
            ASSERT_TRUE(out.valid());
            ASSERT_TRUE(writeAll(out.get(), "head", 4));
            ASSERT_EQ(seekTo(in.get(), c.skip), c.skip);
            CopyFailure failure = CopyFailure::Read;
            EXPECT_EQ(copyBytes(in.get(), out.get(), c.length, failure), c.expected);
            EXPECT_EQ(failure, CopyFailure::None);
            EXPECT_EQ(seekBy(in.get(), 0), c.skip + c.expected);
            EXPECT_EQ(seekBy(out.get(), 0), 4 + c.expected);
        }
        EXPECT_EQ(
            readFile(sandbox / "out"),
            "head" + content.substr(static_cast<size_t>(c.skip), static_cast<size_t>(c.expected)));
    }
}

TEST(CopyBytes, TellsWhichSideFailed) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "in", "some bytes");
    const FileDescriptor file(sandbox / "in", O_RDONLY);
    const FileDescriptor sink(sandbox / "out", O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(sink.valid());
    CopyFailure failure = CopyFailure::None;
    // Reading from a descriptor open for writing only.
    const FileDescriptor writeOnly(sandbox / "in", O_WRONLY);
    EXPECT_EQ(copyBytes(writeOnly.get(), sink.get(), 10, failure), 0);
    EXPECT_EQ(failure, CopyFailure::Read);
    // Writing into a descriptor open for reading only.
    const FileDescriptor readOnly(sandbox / "out", O_RDONLY);
    EXPECT_EQ(copyBytes(file.get(), readOnly.get(), 10, failure), 0);
    EXPECT_EQ(failure, CopyFailure::Write);
}

}  // namespace
}  // namespace norv::files
