/*
 * Runs the example window program through the shell in two front-ends, chosen by KESTROW_UI. In
 * the lines front-end it reads commands on standard input and writes what it shows on standard
 * output. In the terminal front-end it runs under tmux, and the pane is captured to see what it
 * drew. The exit status is written by an echo after the program ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sandbox.h"
#include "support/shell_command.h"
#include "support/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::shellOutput;
using testsupport::shellQuoted;

// The exit status that `<program>; echo $? > file` left, or "" before it ended.
std::string exitStatus(const fs::path& file) {
    // The file exists only once the program has ended, so an empty string means it is still
    // running.
    return fs::exists(file) ? testsupport::readFile(file) : "";
}

TEST(ExampleWindowProgram, RunsOnLinesThroughItsStandardStreams) {
    testsupport::Sandbox sandbox;
    const fs::path output = sandbox / "output";
    // The program reads two commands, "click alert" and then "close". The trailing echo makes
    // shellOutput return its exit status.
    const std::string command = "printf 'click alert\\nclose\\n' | KESTROW_UI=lines " +
                                shellQuoted(EXAMPLE_WINDOW_PROGRAM) + " > " + shellQuoted(output) +
                                "; echo $?";
    EXPECT_EQ(shellOutput(command), "0\n");
    const std::string lines = testsupport::readFile(output);
    // rfind from position 0 tests that the output starts with this line.
    EXPECT_EQ(lines.rfind("window show Example window\n", 0), 0u) << lines;
    // The message box's line break arrives as a backslash and an n inside one line, while the
    // other \n are real line ends.
    EXPECT_NE(lines.find("\nmessagebox text Something to know.\\nSecond line.\nwindow hide\n"),
              std::string::npos)
        << lines;
}

// The smoke test of the terminal front-end: tmux gives the program a terminal
// and shows what it drew.
TEST(ExampleWindowProgram, RunsInATerminal) {
    testsupport::Sandbox sandbox;
    // A socket in the sandbox gives the test its own tmux server, and /dev/null keeps any user
    // configuration out.
    const std::string tmux = "tmux -u -f /dev/null -S " + shellQuoted((sandbox / "tmux").string());
    const fs::path exitFile = sandbox / "exit";
    const std::string program = "env LC_ALL=C.UTF-8 TERM=screen KESTROW_UI=terminal HOME=" +
                                shellQuoted(sandbox.path().string()) + " " +
                                shellQuoted(EXAMPLE_WINDOW_PROGRAM) + "; echo $? > " +
                                shellQuoted(exitFile.string());
    // The session runs detached with a 100 by 30 pane, so the test does not wait for the program.
    shellOutput(tmux + " new-session -d -x 100 -y 30 " + shellQuoted(program));
    // The destructor kills the tmux server on every way out of the test, including a failed
    // ASSERT.
    struct ServerStop {
        std::string tmux;
        ~ServerStop() { shellOutput(tmux + " kill-server 2>/dev/null"); }
    } stop{tmux};
    std::string screen;
    // Polls the pane until the text appears, and keeps the last capture in screen for failure
    // messages.
    auto shows = [&](const std::string& text) {
        return eventually([&] {
            screen = shellOutput(tmux + " capture-pane -p");
            return screen.find(text) != std::string::npos;
        });
    };

    ASSERT_TRUE(shows("Example window")) << screen;
    EXPECT_NE(screen.find("下载示例 Example"), std::string::npos) << screen;
    EXPECT_NE(screen.find("< Start >"), std::string::npos) << screen;
    EXPECT_NE(screen.find("< Close >"), std::string::npos) << screen;

    // s is Start's key: the worker's steps arrive through the UI thread.
    shellOutput(tmux + " send-keys s");
    EXPECT_TRUE(shows("100%")) << screen;
    EXPECT_TRUE(shows("step 4 done")) << screen;

    shellOutput(tmux + " send-keys q");
    EXPECT_TRUE(eventually([&] { return !exitStatus(exitFile).empty(); }));
    EXPECT_EQ(exitStatus(exitFile), "0\n");
}

}  // namespace
