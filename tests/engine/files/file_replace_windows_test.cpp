// Windows only: replacing a file that another handle holds open, and the
// clean-up of temporaries by the process ids Windows gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include "files/file_descriptor.h"
#include "files/file_replace.h"
#include "testkit/sandbox.h"

namespace norv::files {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Readers open with FILE_SHARE_DELETE, as the engine's own do: a reader must
// not make the settings write fail, and it keeps reading the old content.
TEST(ReplaceFileContentOnWindows, ReplacesAFileThatIsOpenForReading) {
    testsupport::Sandbox sandbox;
    writeFile(sandbox / "config.xml", "old");
    {
        const FileDescriptor reader(sandbox / "config.xml", O_RDONLY);
        ASSERT_TRUE(reader.valid());
        ASSERT_TRUE(replaceFileContent(sandbox / "config.xml", "new"));
        EXPECT_EQ(readFile(sandbox / "config.xml"), "new");
        char old[4] = {};
        EXPECT_EQ(readSome(reader.get(), old, 3), 3);
        EXPECT_EQ(std::string(old), "old");
    }
    // The old file, moved aside and deleted while its reader still had it,
    // is gone once the reader closes it.
    EXPECT_EQ(testsupport::folderTree(sandbox.path()), std::set<std::string>{"config.xml"});
}

TEST(ReplaceFileContentOnWindows, RemovesOnlyTemporariesOfProcessesThatAreGone) {
    testsupport::Sandbox sandbox;
    const std::string running = std::to_string(::GetCurrentProcessId());
    // Windows gives process ids in steps of four; this one is far above any in use.
    const std::string gone = "999999996";
    const std::set<std::string> kept = {"record.xml", "record.xml.tmp-" + running + "-0",
                                        "other.xml.tmp-" + gone + "-0"};
    for (const std::string& name : kept) writeFile(sandbox / name, "x");
    writeFile(sandbox / ("record.xml.tmp-" + gone + "-3"), "x");
    removeAbandonedTemporaries(sandbox / "record.xml");
    EXPECT_EQ(testsupport::folderTree(sandbox.path()), kept);
}

}  // namespace
}  // namespace norv::files
