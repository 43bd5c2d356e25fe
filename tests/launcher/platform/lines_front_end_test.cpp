/*
 * Tests the line-based front-end through LinesPeer, which writes input lines to the front-end and
 * reads its output lines. The main test runs the example window modally on this thread while a
 * script thread plays a conversation. In each turn it acts and then reads up to the last expected
 * line. The other tests cover close requests, the end of input during a folder question, and
 * printing a window whole again when windows switch.
 */
#include "platform/lines_front_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "example_window.h"
#include "platform/window_system.h"
#include "support/ui/ui_test_support.h"
#include "testkit/sandbox.h"

namespace {

using Lines = std::vector<std::string>;

struct LinesFrontEndTest : ::testing::Test {
    LinesPeer peer;
    UiThread ui;
    // Members are built in declaration order, so peer and ui exist before the front-end that uses
    // them, and the front-end before the window system.
    LinesFrontEnd frontEnd{ui, peer.frontEndInput(), peer.frontEndOutput(), true};
    WindowSystem windows{ui, frontEnd};
};

// One turn of a conversation: what the test does, then the output lines it
// expects, exactly and in order.
struct Turn {
    std::function<void()> act;
    Lines expected;
};

// For step 2: "steps rows 2", then row 1's cells "2", "step 2" and "step 2 done", then "progress
// position 50".
Lines stepLines(int number) {
    const std::string row = std::to_string(number - 1);
    const std::string n = std::to_string(number);
    return {"steps rows " + n, "steps cell " + row + " 0 " + n,
            "steps cell " + row + " 1 step " + n, "steps cell " + row + " 1 step " + n + " done",
            "progress position " + std::to_string(number * 100 / ExampleWindow::kSteps)};
}

TEST_F(LinesFrontEndTest, ExampleWindowConversation) {
    testsupport::Sandbox sandbox;
    ExampleWindow example(ui, windows);
    const std::string folder = sandbox.path().string();
    // say returns an action that writes the line when its turn runs, not when the table is built.
    auto say = [this](std::string line) { return [this, line] { peer.say(line); }; };

    Lines started = {"start enabled 0", "status caption working"};
    for (int number = 1; number <= ExampleWindow::kSteps; ++number) {
        const Lines step = stepLines(number);
        started.insert(started.end(), step.begin(), step.end());
    }
    started.insert(started.end(), {"status caption done", "start enabled 1"});

    const std::vector<Turn> conversation = {
        {[] {},
         {"window show Example window",
          "window bounds 0 0 400 300",
          "window style app",
          "heading kind text",
          "heading caption 下载示例 Example",
          "heading enabled 1",
          "heading visible 1",
          "status kind text",
          "status caption ready",
          "status enabled 1",
          "status visible 1",
          "folder kind edit",
          "folder caption",
          "folder enabled 1",
          "folder visible 1",
          "progress kind progress",
          "progress enabled 1",
          "progress visible 1",
          "progress range 0 100",
          "progress position 0",
          "steps kind list",
          "steps enabled 1",
          "steps visible 1",
          "steps column 0 40 #",
          "steps column 1 200 Step",
          "steps rows 0",
          "verbose kind checkbox",
          "verbose caption Verbose",
          "verbose enabled 1",
          "verbose visible 1",
          "verbose checked 0",
          "start kind button",
          "start caption Start",
          "start enabled 1",
          "start visible 1",
          "browse kind button",
          "browse caption Folder...",
          "browse enabled 1",
          "browse visible 1",
          "alert kind button",
          "alert caption Alert",
          "alert enabled 1",
          "alert visible 1",
          "close kind button",
          "close caption Close",
          "close enabled 1",
          "close visible 1"}},
        {say("click verbose"), {"verbose checked 1", "status caption verbose on"}},
        // The worker thread hands each step over with a blocking send.
        {say("click start"), started},
        {say("click alert"),
         {"messagebox caption error", "messagebox icon warning",
          "messagebox text Something to know.\\nSecond line."}},
        {say("click browse"), {"folder ask Choose a folder"}},
        // Another thread's send is served while the folder question waits.
        {[&] {
             // This send comes from the script thread and must be served while the UI thread waits
             // inside browseForFolder.
             ui.send([&] { example.window().control("status")->setCaption(L"sent while asking"); });
         },
         {"status caption sent while asking"}},
        {say(folder + "/"), {"folder caption " + folder, "status caption folder chosen"}},
        {say("click browse"), {"folder ask Choose a folder"}},
        {say(""), {"status caption no folder"}},
        {say("click browse"), {"folder ask Choose a folder"}},
        {say(folder + "/missing"), {"folder invalid " + folder + "/missing"}},
        {say("click 6"), {"verbose checked 0", "status caption verbose off"}},
        {say("click nothing"), {"input ignored click nothing"}},
        {say("bogus"), {"input ignored bogus"}},
        {say("close"), {"window hide"}},
    };

    QuitWatchdog watchdog(ui, std::chrono::seconds(60));
    std::vector<Lines> heard;
    std::thread script([&] {
        for (const Turn& turn : conversation) {
            turn.act();
            // Everything up to and including the turn's last expected line is collected, so extra
            // or reordered lines fail the comparison below.
            heard.push_back(peer.readUntil(turn.expected.back()));
        }
        peer.endInput();  // ends the run even when a turn went wrong
    });
    // The UI thread's work runs here, and "close" ends the run with 0.
    const auto end = windows.runModal(example.window());
    script.join();

    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(end, 0);
    // Asserted first so that the loop below never indexes past heard.
    ASSERT_EQ(heard.size(), conversation.size());
    for (size_t turn = 0; turn < conversation.size(); ++turn) {
        EXPECT_EQ(heard[turn], conversation[turn].expected) << "turn " << turn;
    }
}

TEST_F(LinesFrontEndTest, EveryCloseRequestReachesTheHandler) {
    Window window(L"closing");
    int requests = 0;
    // Two input lines, the terminate signal and the end of input: four requests.
    window.onCloseRequest([&] {
        // Only the fourth request ends the window, with 4 as its code, so any request that was
        // lost would leave the run open.
        if (++requests == 4) {
            window.end(requests);
        }
    });
    peer.say("close");
    peer.say("close");
    peer.endInput();
    QuitWatchdog watchdog(ui);
    // The callable raises SIGTERM, which must arrive as one more close request.
    const auto end = windows.runModal(window, [] { std::raise(SIGTERM); });
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(end, 4);
}

TEST_F(LinesFrontEndTest, EndOfInputCancelsAnOpenFolderQuestion) {
    Window window(L"asking");
    peer.endInput();
    // Starting from a value proves that browseForFolder returned nullopt and did not just leave
    // the variable alone.
    std::optional<std::filesystem::path> chosen = std::filesystem::path("unchanged");
    QuitWatchdog watchdog(ui);
    windows.runModal(window, [&] {
        chosen = windows.browseForFolder(L"where?");
        window.end(0);
    });
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(chosen, std::nullopt);
}

TEST_F(LinesFrontEndTest, SwitchingWindowsPrintsTheNewOneWhole) {
    Window dialog(L"dialog");
    // The control has no name, so its lines use the id 1008; in the caption, backslash, newline
    // and tab come out escaped.
    dialog.addControl(ControlKind::StaticText, 1008, "", L"a\\b\nc\td");
    Window script(L"script");
    script.addControl(ControlKind::PushButton, 1, "ButtonStart", L"Start").setEnabled(false);

    windows.open(dialog);
    windows.open(script);
    // Moving the windows off-screen after they are shown adds no output line.
    script.setBounds({Window::kOffScreen, Window::kOffScreen, 100, 100});
    dialog.setBounds({Window::kOffScreen, Window::kOffScreen, 100, 100});
    // Closing the script brings the dialog back, printed whole again; closing the dialog as well
    // prints only "window hide".
    windows.close(script);
    windows.close(dialog);

    const Lines dialogShown = {
        "window show dialog", "window bounds 0 0 0 0",       "window style app",
        "1008 kind text",     "1008 caption a\\\\b\\nc\\td", "1008 enabled 1",
        "1008 visible 1"};
    Lines expected = dialogShown;
    expected.insert(expected.end(),
                    {"window show script", "window bounds 0 0 0 0", "window style app",
                     "ButtonStart kind button", "ButtonStart caption Start",
                     "ButtonStart enabled 0", "ButtonStart visible 1"});
    expected.insert(expected.end(), dialogShown.begin(), dialogShown.end());
    expected.push_back("window hide");
    EXPECT_EQ(peer.readAvailable(), expected);
}

}  // namespace
