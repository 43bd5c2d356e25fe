// Linux only: a folder opens as a descriptor there, and reading it fails.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "files/file_copy.h"
#include "files/file_descriptor.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

TEST(CopyBytes, AFolderFailsOnTheReadingSide) {
    testsupport::Sandbox sandbox;
    const FileDescriptor folder(sandbox.path(), O_RDONLY | O_DIRECTORY);
    const FileDescriptor sink(sandbox / "out", O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(sink.valid());
    CopyFailure failure = CopyFailure::None;
    EXPECT_EQ(copyBytes(folder.get(), sink.get(), 10, failure), 0);
    EXPECT_EQ(failure, CopyFailure::Read);
}

}  // namespace
}  // namespace norv::files
