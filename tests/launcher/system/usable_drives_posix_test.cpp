/*
 * ListUsableDrives and DownloadFolderFor are driven through a FakeDriveSource, which maps sandbox
 * folders to a measured space or to none. The drives kept are those that are folders and can be
 * measured, sorted, with no probe folders left behind. Only a known root gets a KestrowDownload
 * folder. The last two tests read the system source: one root per file system, the home folder
 * standing for its own, and measured space.
 */
#include "system/usable_drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
#include "support/scoped_variable.h"
#include "testkit/fake_drive_source.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeDriveSource;

std::wstring wide(const fs::path& path) { return wideFromUtf8(path.string()); }

class UsableDrives : public ::testing::Test {
  protected:
    fs::path folder(const std::string& name) {
        fs::create_directories(sandbox / name);
        return sandbox / name;
    }

    testsupport::Sandbox sandbox;
};

TEST_F(UsableDrives, SortsByFreeThenTotalBytes) {
    // DriveSpace is {total, free}, as drives[0] shows with 1000 and 300. Sorting is by free space,
    // then total, both descending. The three drives with 300 free come first: e (1000), b (900), c
    // (400). Then a (100 free), then d (0 free).
    FakeDriveSource source({{folder("a"), DriveSpace{500, 100}},
                            {folder("b"), DriveSpace{900, 300}},
                            {folder("c"), DriveSpace{400, 300}},
                            {folder("d"), DriveSpace{2000, 0}},
                            {folder("e"), DriveSpace{1000, 300}}});
    std::vector<DriveInfo> drives;
    ListUsableDrives(drives, source);
    std::vector<std::wstring> roots;
    for (const DriveInfo& drive : drives) roots.push_back(drive.root);
    EXPECT_EQ(roots, (std::vector<std::wstring>{wide(sandbox / "e"), wide(sandbox / "b"),
                                                wide(sandbox / "c"), wide(sandbox / "a"),
                                                wide(sandbox / "d")}));
    EXPECT_EQ(drives[0].totalBytes, 1000);
    EXPECT_EQ(drives[0].freeBytes, 300);
}

TEST_F(UsableDrives, LeavesOutRootsThatRefuseAFolderOrCannotBeMeasured) {
    testsupport::writeFile(sandbox / "a-file", "x");
    // "missing" is no folder, "a-file" is a file, and "unmeasured" has no space. Only "good" is
    // kept.
    FakeDriveSource source({{folder("good"), DriveSpace{10, 5}},
                            {sandbox / "missing", DriveSpace{10, 9}},
                            {sandbox / "a-file", DriveSpace{10, 9}},
                            {folder("unmeasured"), std::nullopt}});
    std::vector<DriveInfo> drives;
    ListUsableDrives(drives, source);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].root, wide(sandbox / "good"));
    // Testing a root does not create it.
    EXPECT_FALSE(fs::exists(sandbox / "missing"));
}

TEST_F(UsableDrives, LeavesNoProbeFolderBehind) {
    folder("good/content");
    folder("unmeasured");
    testsupport::writeFile(sandbox / "good" / "file", "x");
    const std::set<std::string> before = testsupport::folderTree(sandbox.path());
    FakeDriveSource source({{sandbox / "good", DriveSpace{10, 5}},
                            {sandbox / "unmeasured", std::nullopt},
                            {sandbox / "good" / "content", DriveSpace{10, 5}}});
    std::vector<DriveInfo> drives;
    // Called twice on the same vector, the list grows from 2 to 4 drives. Listing appends rather
    // than clearing, and a nested root ("good/content") counts as a drive of its own.
    ListUsableDrives(drives, source);
    ListUsableDrives(drives, source);
    EXPECT_EQ(drives.size(), 4u);
    // The same tree as before means every probe folder made while testing roots was removed,
    // including under a root that could not be measured.
    EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
}

TEST_F(UsableDrives, DownloadFolderForADriveRootIsItsKestrowDownloadFolder) {
    FakeDriveSource source({{folder("media/usb"), DriveSpace{10, 5}},
                            {folder("home/user"), DriveSpace{10, 5}},
                            {"/", DriveSpace{10, 5}}});
    const std::wstring usb = wide(sandbox / "media" / "usb");
    // Repeated and trailing slashes are ignored when a folder is compared with the source's roots.
    // Only a root gains "/KestrowDownload": "/" gives "/KestrowDownload". A subfolder (Games), a
    // parent (media), a relative path and an empty text come back unchanged.
    const struct {
        std::wstring folder;
        std::wstring expected;
    } cases[] = {
        {usb, usb + L"/KestrowDownload"},
        {usb + L"/", usb + L"/KestrowDownload"},
        {wide(sandbox.path()) + L"//media///usb//", usb + L"/KestrowDownload"},
        {wide(sandbox / "home" / "user"), wide(sandbox / "home" / "user" / "KestrowDownload")},
        {L"/", L"/KestrowDownload"},
        {usb + L"/Games", usb + L"/Games"},
        {wide(sandbox / "media"), wide(sandbox / "media")},
        {L"relative/usb", L"relative/usb"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadFolderFor(c.folder, source), c.expected) << c.folder;
    }
    // Working out the download folder creates nothing on disk.
    EXPECT_FALSE(fs::exists(sandbox / "media" / "usb" / "KestrowDownload"));
}

// This machine's file systems, as the launcher sees them with the home folder
// in a sandbox. Only read: the probe is not made here.
TEST_F(UsableDrives, SystemSourceGivesOneRootPerFileSystemAndTheHomeFolderForItsOwn) {
    const fs::path home = folder("home");
    // HOME points into the sandbox, so the home folder's file system is the sandbox's own device.
    testsupport::ScopedVariable homeVariable("HOME", home.c_str());
    struct stat homeStatus {};
    ASSERT_EQ(stat(home.c_str(), &homeStatus), 0);

    const std::vector<fs::path> roots = makeSystemDriveSource()->roots();
    // Every machine that runs this has its root file system at least.
    EXPECT_FALSE(roots.empty());
    std::set<dev_t> devices;
    for (const fs::path& root : roots) {
        SCOPED_TRACE(root.string());
        struct stat status {};
        ASSERT_EQ(stat(root.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // No two roots share a device, and for the home folder's device the root must be HOME
        // itself. The kernel's /proc, /sys and /dev are never listed.
        EXPECT_TRUE(devices.insert(status.st_dev).second) << "a file system twice";
        if (status.st_dev == homeStatus.st_dev) {
            EXPECT_EQ(root, home);
        }
        EXPECT_FALSE(root == "/proc" || root == "/sys" || root == "/dev");
    }
}

TEST_F(UsableDrives, SystemSourceMeasuresAFolder) {
    const auto space = makeSystemDriveSource()->space(sandbox.path());
    ASSERT_TRUE(space);
    EXPECT_GT(space->totalBytes, 0);
    EXPECT_GE(space->totalBytes, space->freeBytes);
    // space() gives nothing for a path that does not exist.
    EXPECT_FALSE(makeSystemDriveSource()->space(sandbox / "missing"));
}

}  // namespace
