#include "files/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The kernel copies between plain files; an output opened for appending makes
// it refuse, so the read and write loop copies instead. Both must give the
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
        const int in = ::open((sandbox / "in").c_str(), O_RDONLY);
        const int out = ::open((sandbox / "out").c_str(), c.outFlags, 0644);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, "head", 4), 4);
        ASSERT_EQ(::lseek(in, c.skip, SEEK_SET), c.skip);
        CopyFailure failure = CopyFailure::Read;
        EXPECT_EQ(copyBytes(in, out, c.length, failure), c.expected);
        EXPECT_EQ(failure, CopyFailure::None);
        EXPECT_EQ(::lseek(in, 0, SEEK_CUR), c.skip + c.expected);
        EXPECT_EQ(::lseek(out, 0, SEEK_CUR), 4 + c.expected);
        ::close(in);
        ::close(out);
        EXPECT_EQ(
            readFile(sandbox / "out"),
            "head" + content.substr(static_cast<size_t>(c.skip), static_cast<size_t>(c.expected)));
    }
}

TEST(CopyBytes, TellsWhichSideFailed) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "in", "some bytes");
    const int file = ::open((sandbox / "in").c_str(), O_RDONLY);
    const int folder = ::open(sandbox.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int sink = ::open((sandbox / "out").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_GE(folder, 0);
    ASSERT_GE(sink, 0);
    CopyFailure failure = CopyFailure::None;
    EXPECT_EQ(copyBytes(folder, sink, 10, failure), 0);
    EXPECT_EQ(failure, CopyFailure::Read);
    // Writing into a descriptor open for reading only.
    const int readOnly = ::open((sandbox / "out").c_str(), O_RDONLY);
    EXPECT_EQ(copyBytes(file, readOnly, 10, failure), 0);
    EXPECT_EQ(failure, CopyFailure::Write);
    for (int descriptor : {file, folder, sink, readOnly}) ::close(descriptor);
}

}  // namespace
}  // namespace norv::files
