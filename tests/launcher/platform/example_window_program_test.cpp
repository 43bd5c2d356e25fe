#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_command.h"
#include "support/tmux_session.h"
#include "support/ui/ui_test_support.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::shellOutput;
using testsupport::shellQuoted;

TEST(ExampleWindowProgram, RunsOnLinesThroughItsStandardStreams) {
    testsupport::Sandbox sandbox;
    const fs::path output = sandbox / "output";
    const std::string command = "printf 'click alert\\nclose\\n' | KESTROW_UI=lines " +
                                shellQuoted(EXAMPLE_WINDOW_PROGRAM) + " > " + shellQuoted(output) +
                                "; echo $?";
    EXPECT_EQ(shellOutput(command), "0\n");
    const std::string lines = testsupport::readFile(output);
    EXPECT_EQ(lines.rfind("window show Example window\n", 0), 0u) << lines;
    EXPECT_NE(lines.find("\nmessagebox text Something to know.\\nSecond line.\nwindow hide\n"),
              std::string::npos)
        << lines;
}

// The smoke test of the terminal front-end: tmux gives the program a terminal
// and shows what it drew.
TEST(ExampleWindowProgram, RunsInATerminal) {
    testsupport::Sandbox sandbox;
    const std::string program = "env LC_ALL=C.UTF-8 TERM=screen KESTROW_UI=terminal HOME=" +
                                shellQuoted(sandbox.path().string()) + " " +
                                shellQuoted(EXAMPLE_WINDOW_PROGRAM);
    const testsupport::TmuxSession terminal(sandbox.path(), program);

    ASSERT_TRUE(terminal.shows("Example window")) << terminal.screen();
    const std::string screen = terminal.screen();
    EXPECT_NE(screen.find("下载示例 Example"), std::string::npos) << screen;
    EXPECT_NE(screen.find("< Start >"), std::string::npos) << screen;
    EXPECT_NE(screen.find("< Close >"), std::string::npos) << screen;

    // Start is the primary button: it has the focus, not the check box that
    // comes first, so Enter starts (on the check box it would only toggle
    // it). The worker's steps arrive through the UI thread.
    terminal.sendKeys("Enter");
    EXPECT_TRUE(terminal.shows("100%")) << terminal.screen();
    EXPECT_TRUE(terminal.shows("step 4 done")) << terminal.screen();

    terminal.sendKeys("q");
    EXPECT_EQ(terminal.waitForExit(), "0\n");
}

}  // namespace
