// Linux only: a named pipe in the file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/native_path.h"
#include "norvcore/norv_api.h"
#include "testkit/sandbox.h"

namespace {

TEST(NorvApiGetFileContent, IsEmptyForANamedPipeWithoutWaitingForAWriter) {
    testsupport::Sandbox sandbox;
    ASSERT_EQ(::mkfifo((sandbox / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(NorvAPI::GetFileContent(norv::files::widePath(sandbox / "pipe").c_str()), L"");
}

}  // namespace
