// Windows only: %APPDATA% and %LOCALAPPDATA%, and the fallback of a program
// folder where no file can be created.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/user_places.h"
#include "support/scoped_variable.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedVariable;

TEST(UserFoldersOnWindows, TheVariablesWhenAbsoluteElseTheKnownFolders) {
    {
        const ScopedVariable roaming("APPDATA", "C:\\roaming");
        const ScopedVariable local("LOCALAPPDATA", "D:\\local");
        EXPECT_EQ(norv::api::userConfigHome(), fs::path(L"C:\\roaming"));
        EXPECT_EQ(norv::api::userStateHome(), fs::path(L"D:\\local\\kestrow"));
    }
    // Relative values are ignored: the known folders are absolute.
    const ScopedVariable roaming("APPDATA", "roaming");
    const ScopedVariable local("LOCALAPPDATA", "local");
    EXPECT_TRUE(norv::api::userConfigHome().is_absolute()) << norv::api::userConfigHome();
    EXPECT_TRUE(norv::api::userStateHome().is_absolute()) << norv::api::userStateHome();
    EXPECT_EQ(norv::api::userStateHome().filename(), fs::path(L"kestrow"));
}

// A program folder under Program Files cannot take new files; one that is not
// there at all cannot either, which shows the same fallback without rights.
TEST(UserFoldersOnWindows, AProgramFolderWithoutRoomSendsTheChangesToAppData) {
    const testsupport::Sandbox sandbox;
    const ScopedVariable roaming("APPDATA", testsupport::utf8Text(sandbox / "roaming").c_str());
    EXPECT_EQ(norv::api::settingsChangesFileOf(sandbox.path()), sandbox / "config.xml");
    EXPECT_EQ(norv::api::settingsChangesFileOf(sandbox / "gone"),
              sandbox / "roaming" / "kestrow" / "config.xml");
    // The probe file is gone again.
    EXPECT_EQ(testsupport::folderTree(sandbox.path()).size(), 0u);
}

}  // namespace
