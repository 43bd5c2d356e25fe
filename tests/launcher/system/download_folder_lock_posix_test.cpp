// One launcher per download folder: the lock and its holder's name, its end
// with the process that held it, and the call that brings the first launcher
// forward.
#include "system/download_folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/ui/ui_test_support.h"
#include "system/come_forward_channel.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Outcome = DownloadFolderLock::Outcome;

TEST(DownloadFolderLock, TheFirstLauncherHoldsTheFolderAndASecondLearnsWhose) {
    testsupport::Sandbox sandbox;
    const fs::path folder = sandbox / "downloads/KestrowDownload";
    const fs::path product = sandbox / "product";
    auto first = std::make_unique<DownloadFolderLock>();
    // A missing folder is made.
    ASSERT_EQ(first->take(folder, product), Outcome::Taken);
    EXPECT_EQ(first->folder(), folder);
    EXPECT_EQ(testsupport::readFile(folder / DownloadFolderLock::kFileName),
              product.string() + "\n");
    // Taking the held folder again changes nothing.
    EXPECT_EQ(first->take(folder, product), Outcome::Taken);

    struct Case {
        const char* what;
        fs::path program;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"the same launcher started again", product, Outcome::SameLauncher},
        {"another product's launcher", sandbox / "other product", Outcome::OtherLauncher},
    };
    for (const Case& c : cases) {
        DownloadFolderLock second;
        EXPECT_EQ(second.take(folder, c.program), c.outcome) << c.what;
        EXPECT_EQ(second.holder(), product.string()) << c.what;
        EXPECT_TRUE(second.folder().empty()) << c.what;
    }

    // A move to another folder lets the first go only once the new one is held.
    DownloadFolderLock other;
    ASSERT_EQ(other.take(sandbox / "elsewhere", sandbox / "other product"), Outcome::Taken);
    EXPECT_EQ(first->take(sandbox / "elsewhere", product), Outcome::OtherLauncher);
    EXPECT_EQ(first->folder(), folder);
    ASSERT_EQ(first->take(sandbox / "third", product), Outcome::Taken);
    DownloadFolderLock after;
    EXPECT_EQ(after.take(folder, sandbox / "other product"), Outcome::Taken);

    // The end of the holder frees the folder.
    first.reset();
    DownloadFolderLock last;
    EXPECT_EQ(last.take(sandbox / "third", sandbox / "other product"), Outcome::Taken);
}

TEST(DownloadFolderLock, AHolderThatIsKilledLeavesTheFolderFree) {
    testsupport::Sandbox sandbox;
    const fs::path folder = sandbox / "downloads";
    fs::create_directories(folder);
    const fs::path file = folder / DownloadFolderLock::kFileName;
    // flock(1) holds the same kind of lock as a launcher, without a name.
    testsupport::ChildProcess::Options options;
    // --no-fork: the one process that holds it is the one killed.
    options.commandLine = {
        "flock", "--no-fork", "-x", file.string(), "sh", "-c", "echo held; exec sleep 600"};
    options.captureOutput = true;
    testsupport::ChildProcess holder(options);
    ASSERT_EQ(holder.readLine(), "held");

    DownloadFolderLock lock;
    EXPECT_EQ(lock.take(folder, sandbox / "product"), Outcome::OtherLauncher);
    EXPECT_EQ(lock.holder(), "");
    holder.signal(SIGKILL);
    ASSERT_TRUE(holder.wait(std::chrono::seconds(10)));
    EXPECT_EQ(lock.take(folder, sandbox / "product"), Outcome::Taken);
}

// Another local user prepares the download folder's lock file before the
// victim's launcher starts (a folder of the victim's own lets nobody else do
// that, but a folder the user chose on a shared mount may be sticky 1777): a
// link to the victim's ~/.profile, which taking the lock would truncate and
// overwrite; a second name of it; a pipe; or a file of their own that they
// hold with a forged holder, so that the victim's launcher takes itself for
// a second start and ends without a word. Each is refused and the victim's
// file keeps its bytes.
TEST(DownloadFolderLock, ALockFileAnotherUserPreparedIsRefusedAndNothingIsWrittenThroughIt) {
    const bool root = geteuid() == 0;
    testsupport::Sandbox sandbox;
    const fs::path product = sandbox / "product";
    const fs::path profile = sandbox / "home/.profile";
    const std::string profileText = "export PATH=$HOME/bin:$PATH\n";
    fs::create_directories(profile.parent_path());
    struct Case {
        const char* what;
        std::function<void(const fs::path& lock)> prepare;
        bool needsRoot;
        bool held;  // the preparer holds the lock, as a running launcher would
    };
    const std::vector<Case> cases = {
        {"a link to the user's file",
         [&](const fs::path& lock) { fs::create_symlink(profile, lock); }, false, false},
        {"a second name of the user's file",
         [&](const fs::path& lock) { fs::create_hard_link(profile, lock); }, false, false},
        {"a named pipe", [](const fs::path& lock) { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); },
         false, false},
        {"another user's file naming this launcher",
         [&](const fs::path& lock) {
             testsupport::writeFile(lock, product.string() + "\n");
             ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::printf("skipped \"%s\": only root can give a file to another user here\n", c.what);
            continue;
        }
        testsupport::writeFile(profile, profileText);
        const fs::path folder = sandbox / "shared" / c.what;
        fs::create_directories(folder);
        const fs::path lockFile = folder / DownloadFolderLock::kFileName;
        c.prepare(lockFile);
        const int held = c.held ? open(lockFile.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.held) {
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }

        DownloadFolderLock lock;
        EXPECT_EQ(lock.take(folder, product), Outcome::ForeignLockFile);
        EXPECT_TRUE(lock.folder().empty());
        EXPECT_EQ(testsupport::readFile(profile), profileText);
        if (held >= 0) close(held);
    }
}

// The download folder itself, made by another user where everyone may make
// folders, or below a folder that lets others rename what is in it: the lock
// is refused before anything is made in it. A folder that others may write
// but whose sticky bit keeps them to their own entries (a shared 1777 mount)
// is this user's to use, and a folder made here is this user's alone.
TEST(DownloadFolderLock, OnlyAFolderOfThisUsersOwnIsTakenAndANewOneIsMadePrivate) {
    const bool root = geteuid() == 0;
    testsupport::Sandbox sandbox;
    const fs::path product = sandbox / "product";
    const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    struct Case {
        const char* what;
        std::string folder;                                   // below the sandbox
        std::vector<std::pair<std::string, fs::perms>> made;  // folders made first, in order
        bool givenAway;  // the last one made belongs to another user
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"writable by everyone",
         "open/dl",
         {{"open", sticky}, {"open/dl", fs::perms::all}},
         false,
         Outcome::ForeignFolder},
        {"writable by the group",
         "group/dl",
         {{"group", sticky}, {"group/dl", readable | fs::perms::group_write}},
         false,
         Outcome::ForeignFolder},
        {"another user's",
         "theirs/dl",
         {{"theirs", sticky}, {"theirs/dl", readable}},
         true,
         Outcome::ForeignFolder},
        {"below a folder others may rename in",
         "loose/mine/dl",
         {{"loose", fs::perms::all}},
         false,
         Outcome::ForeignFolder},
        {"below another user's folder",
         "lent/dl",
         {{"lent", readable}},
         true,
         Outcome::ForeignFolder},
        {"a sticky shared folder of this user",
         "scratch",
         {{"scratch", sticky}},
         false,
         Outcome::Taken},
        {"made now on a shared mount",
         "mount/KestrowDownload",
         {{"mount", sticky}},
         false,
         Outcome::Taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.givenAway && !root) {
            std::printf("skipped \"%s\": only root can give a folder to another user here\n",
                        c.what);
            continue;
        }
        for (const auto& [name, mode] : c.made) {
            fs::create_directories(sandbox / name);
            fs::permissions(sandbox / name, mode);
        }
        if (c.givenAway) {
            ASSERT_EQ(chown((sandbox / c.made.back().first).c_str(), 65534, 65534), 0);
        }
        const bool existed = fs::exists(sandbox / c.folder);
        const std::set<std::string> before =
            existed ? testsupport::folderTree(sandbox / c.folder) : std::set<std::string>{};

        DownloadFolderLock lock;
        EXPECT_EQ(lock.take(sandbox / c.folder, product), c.outcome);
        if (c.outcome != Outcome::Taken) {
            EXPECT_EQ(fs::exists(sandbox / c.folder), existed);
            if (existed) {
                EXPECT_EQ(testsupport::folderTree(sandbox / c.folder), before);
            }
        } else if (!existed) {
            EXPECT_EQ(fs::status(sandbox / c.folder).permissions() & fs::perms::all,
                      fs::perms::owner_all);
        }
    }
}

TEST(ComeForwardChannel, ASecondStartReachesTheFirstLaunchersLoop) {
    testsupport::Sandbox sandbox;
    const std::string name = ComeForwardName(sandbox / "program", sandbox / "downloads");
    // Another program or folder is another launcher.
    EXPECT_NE(name, ComeForwardName(sandbox / "program", sandbox / "other"));
    EXPECT_NE(name, ComeForwardName(sandbox / "other", sandbox / "downloads"));
    EXPECT_FALSE(AskToComeForward(name));

    UiThread ui;
    int requests = 0;
    ComeForwardListener listener(ui, name, [&] { ++requests; });
    ASSERT_TRUE(listener.listening());
    // The name is this launcher's while it runs.
    ComeForwardListener twin(ui, name, [] {});
    EXPECT_FALSE(twin.listening());

    std::atomic<int> answered{0};
    std::thread second([&] {
        for (int start = 0; start < 2; ++start) answered += AskToComeForward(name) ? 1 : 0;
    });
    QuitWatchdog watchdog(ui, std::chrono::seconds(10));
    ui.runUntil([&] { return requests == 2; });
    second.join();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(answered, 2);
}

// The connections a start queues at a first launcher whose loop does not
// accept, made until its queue of waiting starts is full. Closed by the caller.
std::vector<int> fillWaitingStarts(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    std::vector<int> waiting;
    for (int i = 0; i < 100000; ++i) {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connect(connection, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            close(connection);
            break;
        }
        waiting.push_back(connection);
    }
    return waiting;
}

// A first launcher busy elsewhere (its loop not accepting) with its queue of
// waiting starts full: a second start gives up within its limit instead of
// hanging, and neither it nor the starts that gave up before it count as
// requests once the first launcher's loop comes round; a start after that is
// answered and counted once.
TEST(ComeForwardChannel, AStartThatGivesUpAtABusyLauncherReturnsAndIsNotCounted) {
    testsupport::Sandbox sandbox;
    const std::string name = ComeForwardName(sandbox / "program", sandbox / "downloads");
    UiThread ui;
    int requests = 0;
    ComeForwardListener listener(ui, name, [&] { ++requests; });
    ASSERT_TRUE(listener.listening());
    std::vector<int> gaveUp = fillWaitingStarts(name);
    EXPECT_FALSE(gaveUp.empty());

    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    bool firstAnswered = true;
    std::thread busy([&] {
        const bool answered = AskToComeForward(name);
        {
            std::lock_guard guard(lock);
            ++asked;
            firstAnswered = answered;
        }
        changed.notify_all();
        ui.post([] {});
    });
    bool returned = false;
    {
        std::unique_lock guard(lock);
        returned = changed.wait_for(guard, std::chrono::seconds(30), [&] { return asked == 1; });
    }
    EXPECT_TRUE(returned) << "a second start hung at a busy first launcher";
    for (const int connection : gaveUp) close(connection);

    std::atomic<bool> laterAnswered{false};
    std::thread later([&] {
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return asked == 1; });
        }
        laterAnswered = AskToComeForward(name);
        {
            std::lock_guard guard(lock);
            ++asked;
        }
        ui.post([] {});  // the loop looks at its condition again
    });
    QuitWatchdog watchdog(ui, std::chrono::seconds(30));
    // Its loop comes round: both starts end (the one that hung too, if it did).
    ui.runUntil([&] {
        std::lock_guard guard(lock);
        return asked == 2;
    });
    busy.join();
    later.join();
    while (listener.dispatchNext()) {
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_FALSE(firstAnswered);
    EXPECT_TRUE(laterAnswered.load());
    EXPECT_EQ(requests, 1) << "starts that had given up were counted";
}

}  // namespace
