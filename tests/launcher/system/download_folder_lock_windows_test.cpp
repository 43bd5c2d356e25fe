#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/ui_thread.h"
#include "system/come_forward_channel.h"
#include "system/download_folder_lock.h"
#include "system/download_folder_trust.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Outcome = DownloadFolderLock::Outcome;

class DownloadFolderLockWindows : public ::testing::Test {
  protected:
    testsupport::Sandbox sandbox;
    fs::path folder = sandbox.path() / L"下载 é";
    fs::path program = L"C:\\Programs\\Kestrow 中文";
};

TEST_F(DownloadFolderLockWindows, TheFirstLauncherHoldsTheFolderAndASecondLearnsWhose) {
    DownloadFolderLock first;
    ASSERT_EQ(first.take(folder, program), Outcome::Taken);
    EXPECT_EQ(DownloadFolderTrust(folder), FolderTrust::Own);
    // Taking the folder it holds again changes nothing.
    EXPECT_EQ(first.take(folder, program), Outcome::Taken);

    DownloadFolderLock same;
    EXPECT_EQ(same.take(folder, program), Outcome::SameLauncher);
    const std::u8string name = program.u8string();
    EXPECT_EQ(same.holder(), std::string(name.begin(), name.end()));
    DownloadFolderLock other;
    EXPECT_EQ(other.take(folder, L"C:\\Other"), Outcome::OtherLauncher);
    EXPECT_TRUE(other.folder().empty());
}

TEST_F(DownloadFolderLockWindows, ALaterLauncherTakesAReleasedFolder) {
    {
        DownloadFolderLock first;
        ASSERT_EQ(first.take(folder, program), Outcome::Taken);
    }
    DownloadFolderLock second;
    EXPECT_EQ(second.take(folder, L"C:\\Other"), Outcome::Taken);
    EXPECT_EQ(second.folder(), folder);
}

TEST_F(DownloadFolderLockWindows, ALockFileWithASecondNameIsRefused) {
    fs::create_directories(folder);
    ASSERT_EQ(MakePrivateFolder(folder), FolderTrust::Own);
    const fs::path precious = folder / L"precious.txt";
    {
        HANDLE file =
            CreateFileW(precious.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    if (!CreateHardLinkW((folder / DownloadFolderLock::kFileName).c_str(), precious.c_str(),
                         nullptr))
        GTEST_SKIP() << "this file system makes no hard links (error " << GetLastError() << ")";
    DownloadFolderLock lock;
    EXPECT_EQ(lock.take(folder, program), Outcome::ForeignLockFile);
    EXPECT_EQ(fs::file_size(precious), 0u);
}

TEST_F(DownloadFolderLockWindows, AFolderMadeByTheLauncherIsThisUsersAlone) {
    EXPECT_EQ(DownloadFolderTrust(folder), FolderTrust::Missing);
    EXPECT_EQ(MakePrivateFolder(folder / L"inner"), FolderTrust::Own);
    EXPECT_EQ(DownloadFolderTrust(folder / L"inner"), FolderTrust::Own);
    // A file is no folder to download into.
    const fs::path file = folder / L"file";
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_EQ(DownloadFolderTrust(file), FolderTrust::Foreign);
}

// Two launchers on one folder: the second asks the first to come forward.
TEST(ComeForwardWindows, TheListeningLauncherComesForwardOncePerStartStillAsking) {
    UiThread ui;
    const std::string name = ComeForwardName(L"C:\\Programs\\Kestrow", L"C:\\下载");
    EXPECT_NE(name, ComeForwardName(L"C:\\Programs\\Kestrow", L"C:\\Other"));
    int cameForward = 0;
    ComeForwardListener listener(ui, name, [&] { ++cameForward; });
    ASSERT_TRUE(listener.listening());
    // The name is taken: a second listener does not listen.
    ComeForwardListener second(ui, name, [] {});
    EXPECT_FALSE(second.listening());

    // While this loop does not run, an ask is given up on after its limit,
    // and that start is not counted later.
    EXPECT_FALSE(AskToComeForward(name));
    std::atomic<int> answered{-1};
    std::thread asker([&] {
        answered = AskToComeForward(name) ? 1 : 0;
        ui.post([] {});
    });
    // An answered start was counted: its coming forward follows on the loop.
    ui.runUntil([&] { return answered.load() == 0 || (answered.load() == 1 && cameForward > 0); });
    asker.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(cameForward, 1);

    EXPECT_FALSE(AskToComeForward(name + "-nobody"));
}

}  // namespace
