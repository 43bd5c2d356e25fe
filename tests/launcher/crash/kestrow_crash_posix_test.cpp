// kestrow itself: its application object installs the crash handling and
// hands it the settings file's values, and its own reporter role posts. The
// program is crashed from outside once its package reply is on screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crashing_program.h"
#include "support/eventually.h"
#include "support/shell_command.h"
#include "support/test_http_server.h"
#include "support/tmux_session.h"
#include "support/ui/kestrow_program.h"
#include "support/ui/ui_test_support.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellQuoted;

const std::string kChineseMessage = "程序遭遇一个错误，将自动退出。";

// A copy of kestrow with the shipped texts in a sandbox program folder, its
// settings (pid P-9, Chinese) pointing at this test's server, which offers a
// package (pid P-1) so that the program waits for the user's Start: nothing
// is downloaded before the crash.
class KestrowCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const fs::path& folder : {current, sandbox / "downloads"}) {
            fs::create_directories(folder);
        }
        server.answerPosts("/posts/send_crash_report", "ok");
        server.answerPosts("/posts/log", "ok");
        server.answerPosts(
            "/posts/get_package",
            R"({"pid": "P-1", "fname": "pkg.zip", "pname": "Demo", "urls": [{"url": ")" +
                server.url("/files/pkg.zip.part1") +
                R"(", "md5": "0123456789abcdef0123456789abcdef"}]})");
        kestrow.writeConfig(server.url("/posts/get_package"), "P-9", sandbox / "downloads",
                            "CHINESE");
    }

    std::vector<std::string> environment() const {
        return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "KESTROW_TEST_MOUNT_TABLE=" + kestrow.mountTable.string()};
    }

    // The one crash report that arrived, with the dump it should carry.
    void expectOneReportOf(const std::string& dump) const {
        std::vector<testsupport::ReceivedPost> reports;
        for (const auto& post : server.posts()) {
            if (post.path == "/posts/send_crash_report") reports.push_back(post);
        }
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_EQ(reports[0].parts.size(), 5u);
        EXPECT_EQ(reports[0].parts[0].content, dump);
        // The settings file's pid, not the package reply's.
        EXPECT_EQ(reports[0].parts[3].name, "pid");
        EXPECT_EQ(reports[0].parts[3].content, "P-9");
    }

    // Runs the program in the lines front-end in the current folder, crashes
    // it once the package reply shows, and checks that it ended by that
    // signal after saying so in its language.
    void crashWhileWaiting() {
        // Its input stays open: the lines front-end takes its end for a close.
        LinesPeer input;
        auto options = crashingProgram(kestrow.commandLine({}), current, environment());
        options.input = input.frontEndInput();
        testsupport::ChildProcess kestrowRun(options);
        const bool replyShown = testsupport::eventually(
            [&] {
                return kestrowRun.output().find("1001 caption P-1\n") != std::string::npos ||
                       kestrowRun.wait(std::chrono::milliseconds(0));
            },
            std::chrono::seconds(60), std::chrono::milliseconds(10));
        ASSERT_TRUE(replyShown) << kestrowRun.output() << kestrowRun.errors();
        kestrowRun.signal(SIGSEGV);
        const std::optional<int> status = kestrowRun.wait(std::chrono::seconds(60));

        EXPECT_EQ(kestrowRun.endingSignal(), SIGSEGV)
            << "status " << testing::PrintToString(status) << "\n"
            << kestrowRun.errors();
        EXPECT_NE(kestrowRun.output().find("messagebox caption Kestrow\nmessagebox icon warning\n"
                                           "messagebox text " +
                                           kChineseMessage + "\n"),
                  std::string::npos)
            << kestrowRun.output();
    }

    testsupport::Sandbox sandbox;
    testsupport::KestrowProgram kestrow{sandbox.path(),
                                        {KESTROW_PROGRAM, NORVCORE_LIBRARY, KESTROW_UI_TEXTS}};
    const fs::path program = kestrow.folder;
    const fs::path home = kestrow.home;
    const fs::path current = sandbox / "current";
    testsupport::TestHttpServer server;
};

TEST_F(KestrowCrash, CrashOfTheRunningProgramIsReportedWithItsSettings) {
    crashWhileWaiting();
    const std::string dump = readFile(current / "DumpFile.dmp");
    EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\n"), std::string::npos) << dump.substr(0, 300);
    EXPECT_NE(dump.find("\nsent by process: "), std::string::npos) << dump.substr(0, 300);
    expectOneReportOf(dump);
}

// An installed launcher is often started in a folder its user cannot write
// (a menu entry's, or its own read-only program folder).
TEST_F(KestrowCrash, ACurrentFolderTheUserCannotWriteSendsTheDumpToTheStateFolder) {
    kestrow.makeProgramFolderReadOnly({sandbox / "downloads"});
    fs::permissions(current, fs::perms::owner_read | fs::perms::owner_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    crashWhileWaiting();
    EXPECT_FALSE(fs::exists(current / "DumpFile.dmp"));
    // The program folder's config.xml names no id: the build's own name.
    const std::string dump = readFile(home / ".local/state/kestrow/DumpFile.dmp");
    EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\n"), std::string::npos) << dump.substr(0, 300);
    expectOneReportOf(dump);
}

// In a terminal the crashed program's own front-end holds the terminal in its
// modes; the message still shows there, a key acknowledges it, and the shell
// gets back the modes the program found.
TEST_F(KestrowCrash, CrashInTheTerminalFrontEndShowsTheMessageAndGivesTheTerminalBack) {
    std::string variables;
    for (const std::string& variable : environment()) variables += " " + shellQuoted(variable);
    const fs::path pidFile = sandbox / "pid";
    const fs::path modesFile = sandbox / "terminal-modes";
    // The shell's pid is kestrow's after exec; the modes are read after it ended.
    const std::string command =
        "cd " + shellQuoted(current.string()) + " && (sh -c 'echo $$ > " +
        shellQuoted(pidFile.string()) +
        "; exec \"$@\"' crash env LC_ALL=C.UTF-8 TERM=screen KESTROW_UI=terminal" + variables +
        " " + shellQuoted((program / "kestrow").string()) + "; status=$?; stty -a > " +
        shellQuoted(modesFile.string()) + "; exit $status)";
    const testsupport::TmuxSession terminal(sandbox.path(), command);

    ASSERT_TRUE(terminal.shows("P-1", std::chrono::seconds(60))) << terminal.screen();
    const pid_t kestrow = std::stoi(readFile(pidFile));
    ASSERT_EQ(kill(kestrow, SIGSEGV), 0);
    ASSERT_TRUE(terminal.shows(kChineseMessage)) << terminal.screen();
    terminal.sendKeys("Enter");
    EXPECT_EQ(terminal.waitForExit(), std::to_string(128 + SIGSEGV) + "\n") << terminal.screen();

    // stty -a names each mode as a word, "-" before it when it is off.
    std::istringstream modes(readFile(modesFile));
    const std::set<std::string> words{std::istream_iterator<std::string>(modes), {}};
    for (const char* mode : {"icanon", "echo", "icrnl", "opost"}) {
        EXPECT_TRUE(words.contains(mode)) << mode << " is off after the crash";
    }
    expectOneReportOf(readFile(current / "DumpFile.dmp"));
}

}  // namespace
