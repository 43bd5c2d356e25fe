#include "platform/window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "support/ui/ui_test_support.h"

namespace {

// A front-end that keeps its overlays open until the test answers them.
class HeldFrontEnd : public FrontEnd {
  public:
    std::vector<std::pair<Window*, bool>> userWindows;
    std::vector<WindowChange::Property> updates;
    int overlays = 0;

    void userWindowChanged(Window* window, bool onScreen) override {
        userWindows.emplace_back(window, onScreen);
    }
    void userWindowUpdated(const WindowChange& change) override {
        updates.push_back(change.property);
    }
    void beginMessageBox(const MessageBoxText&, std::function<void()> acknowledged) override {
        ++overlays;
        acknowledge = std::move(acknowledged);
    }
    void beginFolderDialog(const std::wstring&, FolderAnswer answered) override {
        ++overlays;
        answer = std::move(answered);
    }
    void endOverlay() override {
        --overlays;
        acknowledge = nullptr;
        answer = nullptr;
    }

    std::function<void()> acknowledge;
    FolderAnswer answer;
};

struct WindowSystemTest : ::testing::Test {
    UiThread ui;
    HeldFrontEnd frontEnd;
    WindowSystem windows{ui, frontEnd};
    Window dialog{L"dialog"};
};

// The engine thread's send must be served by the modal overlay's own loop: the
// sent work is what closes the overlay, so without that the test would hang
// (the watchdog then quits, and the checks fail).
TEST_F(WindowSystemTest, SendFromAnotherThreadIsHandledWhileAnOverlayIsOpen) {
    struct Case {
        const char* overlay;
        std::function<void(WindowSystem&)> open;
        std::function<void(HeldFrontEnd&)> answer;
    };
    const std::vector<Case> cases = {
        {"message box",
         [](WindowSystem& windows) {
             windows.messageBox(L"text", L"error", MessageBoxIcon::Warning);
         },
         [](HeldFrontEnd& frontEnd) { frontEnd.acknowledge(); }},
        {"folder dialog",
         [](WindowSystem& windows) {
             EXPECT_EQ(windows.browseForFolder(L"title"), std::filesystem::path("/"));
         },
         [](HeldFrontEnd& frontEnd) { frontEnd.answer(std::filesystem::path("/")); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.overlay);
        QuitWatchdog watchdog(ui);
        bool sent = false;
        bool ranWhileOpen = false;
        std::thread engine;
        const auto end = windows.runModal(dialog, [&] {
            engine = std::thread([&] {
                sent = ui.send([&] {
                    ranWhileOpen = frontEnd.overlays == 1;
                    test.answer(frontEnd);
                });
            });
            test.open(windows);
            dialog.end(7);
        });
        engine.join();
        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(end, 7);
        EXPECT_TRUE(sent);
        EXPECT_TRUE(ranWhileOpen);
        EXPECT_EQ(frontEnd.overlays, 0);
    }
}

TEST_F(WindowSystemTest, QuitEndsTheModalRunOnceAndHandOversAreRefusedAfterIt) {
    QuitWatchdog watchdog(ui);
    std::thread quitter;
    const auto quitEnd =
        windows.runModal(dialog, [&] { quitter = std::thread([this] { ui.quit(); }); });
    quitter.join();
    EXPECT_EQ(quitEnd, std::nullopt);

    // The window is gone: an engine thread's send returns at once, unrun.
    bool ran = false;
    bool sent = true;
    std::thread([&] { sent = ui.send([&] { ran = true; }); }).join();
    EXPECT_FALSE(sent);
    EXPECT_FALSE(ran);

    // The quit was used up; a later run ends only when its window ends.
    const auto end = windows.runModal(dialog, [&] { ui.post([this] { dialog.end(3); }); });
    EXPECT_EQ(end, 3);
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WindowSystemTest, WindowWithoutCloseHandlerEndsWithCodeZero) {
    dialog.end(5);  // a stale end from before the run counts for nothing
    const auto end =
        windows.runModal(dialog, [this] { ui.post([this] { dialog.requestClose(); }); });
    EXPECT_EQ(end, 0);
}

TEST_F(WindowSystemTest, UserWindowIsTheNewestOnScreenElseTheModalOne) {
    Window script{L"script"};
    Control& caption = dialog.addControl(ControlKind::StaticText, 1008);
    windows.runModal(dialog, [&] {
        windows.open(script);
        // The controller hides its dialog where no screen reaches.
        dialog.setBounds({Window::kOffScreen, Window::kOffScreen, 100, 100});
        windows.close(script);
        caption.setCaption(L"not shown");  // an off-screen window's change is not drawn
        dialog.setBounds({10, 10, 100, 100});
        caption.setCaption(L"shown");
        dialog.end(0);
    });
    const std::vector<std::pair<Window*, bool>> expected = {
        {&dialog, true},    // opened by the modal run
        {&script, true},    // newer and on screen
        {&dialog, false},   // script closed, dialog off screen: still gets close requests
        {&dialog, true},    // back on screen
        {nullptr, false}};  // the run ended
    EXPECT_EQ(frontEnd.userWindows, expected);
    EXPECT_EQ(frontEnd.updates, std::vector{WindowChange::Property::Caption});
}

TEST_F(WindowSystemTest, RaisingMakesAnOpenWindowTheNewest) {
    Window script{L"script"};
    Window other{L"other"};
    Window never{L"never opened"};
    windows.open(script);
    windows.open(other);
    windows.raise(script);
    windows.raise(script);  // already the user's window: nothing changes
    windows.raise(never);
    windows.close(script);  // the other one is next in line again
    windows.close(other);
    const std::vector<std::pair<Window*, bool>> expected = {
        {&script, true}, {&other, true}, {&script, true}, {&other, true}, {nullptr, false}};
    EXPECT_EQ(frontEnd.userWindows, expected);
}

}  // namespace
