/*
 * Tests replaceFileContent, which puts new content in place of a file through a temporary that is
 * renamed over the target. A new file gets its permissions from the umask, an existing one keeps
 * its own, and a failed replacement leaves the target and its folder as they were. Also tests
 * removeAbandonedTemporaries, which deletes only the "<target>.tmp-<pid>-<n>" files whose writer
 * process has ended.
 */
#include "files/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using norv::files::removeAbandonedTemporaries;
using norv::files::replaceFileContent;
using testsupport::readFile;
using testsupport::Sandbox;
using testsupport::writeFile;

// Counts a folder's entries, to show that no temporary file is left beside the target.
size_t entriesIn(const fs::path& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReplaceFileContent, NewFileGetsTheContentAndTheUmaskPermissions) {
    Sandbox sandbox;
    // With a umask of 027, a file created with mode 0666 gets 0640: owner read and write, group
    // read. The old mask is restored before any assertion can return early.
    const mode_t mask = ::umask(027);
    const bool replaced = replaceFileContent(sandbox / "new.xml", "<data/>");
    ::umask(mask);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(readFile(sandbox / "new.xml"), "<data/>");
    EXPECT_EQ(fs::status(sandbox / "new.xml").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entriesIn(sandbox.path()), 1u);
}

TEST(ReplaceFileContent, ExistingFileKeepsItsPermissions) {
    Sandbox sandbox;
    writeFile(sandbox / "record.xml", "old content that is longer");
    // 0600 differs from what the umask would give, so finding it again shows the old file's
    // permissions were carried over.
    fs::permissions(sandbox / "record.xml", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(replaceFileContent(sandbox / "record.xml", "new"));
    // The new content is shorter than the old, so the old file's tail must not remain.
    EXPECT_EQ(readFile(sandbox / "record.xml"), "new");
    EXPECT_EQ(fs::status(sandbox / "record.xml").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ReplaceFileContent, FailureLeavesNoTraceAndTheTargetUntouched) {
    Sandbox sandbox;
    // A folder with content cannot be renamed over: everything up to the last step succeeds.
    fs::create_directory(sandbox / "busy");
    writeFile(sandbox / "busy" / "inside", "x");
    EXPECT_FALSE(replaceFileContent(sandbox / "busy", "new"));
    EXPECT_EQ(readFile(sandbox / "busy" / "inside"), "x");
    // Only "busy" is left, so the temporary was removed after the rename failed.
    EXPECT_EQ(entriesIn(sandbox.path()), 1u);

    // When the parent folder is missing, the call fails and creates nothing.
    EXPECT_FALSE(replaceFileContent(sandbox / "missing" / "file.xml", "new"));
    EXPECT_FALSE(fs::exists(sandbox / "missing"));
}

// The temporary files of writers that were killed go; those of a writer that
// still runs, and every other name, stay.
TEST(RemoveAbandonedTemporaries, RemovesOnlyThoseOfEndedWriters) {
    // A child that exits at once and is reaped gives a pid whose process is known to have ended.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string gone = std::to_string(ended);
    const std::string running = std::to_string(::getpid());

    Sandbox sandbox;
    const std::set<std::string> kept = {
        "pkg.xml",
        "pkg.xml.tmp-" + running + "-3",
        "other.xml.tmp-" + gone + "-0",
        "pkg.xml.tmp-" + gone,
        "pkg.xml.tmp-" + gone + "-",
        "pkg.xml.tmp-" + gone + "-1-2",
        "pkg.xml.tmp-x" + gone + "-1",
        "pkg.xml.tmp-1234567890-1",
    };
    for (const std::string& name : kept) writeFile(sandbox / name, "x");
    // Files of the exact form "tmp-<ended pid>-<digits>" are removed whatever their content, even
    // when they are empty.
    writeFile(sandbox / ("pkg.xml.tmp-" + gone + "-0"), "<data>");
    writeFile(sandbox / ("pkg.xml.tmp-" + gone + "-17"), "");

    removeAbandonedTemporaries(sandbox / "pkg.xml");
    EXPECT_EQ(testsupport::folderTree(sandbox.path()), kept);
}

}  // namespace
