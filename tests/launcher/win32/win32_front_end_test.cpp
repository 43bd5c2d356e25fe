// The Win32 front-end on the UI thread's loop: presses reach the model's
// handlers from the loop, and the system's message box and folder chooser
// leave the loop serving work that other threads hand over while they are
// open, so that an engine thread blocked in a send never waits for the user.
#include "win32/win32_front_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/window_system.h"
#include "win32/win32_window_view.h"
#include "win32_test_window.h"

namespace {

struct Win32FrontEndTest : ::testing::Test {
    // The overlay's window, once it exists, asked for from another thread
    // through the UI thread as an engine thread would.
    HWND overlayFrom(UiThread& thread) {
        HWND box = nullptr;
        while (box == nullptr) {
            EXPECT_TRUE(thread.send([&] { box = frontEnd.overlayWindow(); }));
            std::this_thread::yield();
        }
        return box;
    }

    UiThread ui;
    Win32FrontEnd frontEnd{ui};
    WindowSystem windows{ui, frontEnd};
};

// The texts of a window's children: where a message box shows its text.
std::vector<std::wstring> childTexts(HWND window) {
    std::vector<std::wstring> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) {
            reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(windowText(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The first child of `window` of class `windowClass`, else nullptr. (The
// chooser's are still hidden when its window is first activated.)
HWND findChild(HWND window, const std::wstring& windowClass) {
    struct Search {
        const std::wstring& windowClass;
        HWND found = nullptr;
    } search{windowClass};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM searching) {
            auto* search = reinterpret_cast<Search*>(searching);
            wchar_t name[64] = {};
            GetClassNameW(child, name, 64);
            if (search->windowClass == name) {
                search->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The classes and ids of a window's children, for a failure's message.
std::string describeChildren(HWND window) {
    std::string described;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM text) {
            char name[64] = {};
            GetClassNameA(child, name, 64);
            *reinterpret_cast<std::string*>(text) += std::string(name) + "#" +
                                                     std::to_string(GetDlgCtrlID(child)) +
                                                     (IsWindowVisible(child) ? " " : "(hidden) ");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&described));
    return described;
}

TEST_F(Win32FrontEndTest, APressRunsTheModelsHandlerFromTheLoop) {
    TestWindow example;
    Control& start = *example.window.control("ButtonStart");
    bool shownWhenPressed = false;
    start.onClick([&] {
        shownWhenPressed = frontEnd.shownView() != nullptr && frontEnd.shownView()->visible();
        example.window.end(7);
    });
    const auto code = windows.runModal(example.window, [&] {
        // Posted: the loop shows the window before it handles the click.
        PostMessageW(frontEnd.shownView()->controlHandle(start), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(shownWhenPressed);
}

TEST_F(Win32FrontEndTest, AMessageBoxLeavesHandedOverWorkRunning) {
    std::atomic<bool> sentRan{false};
    std::vector<std::wstring> shown;
    std::thread engine([&] {
        // Served only while the box is open: the loop runs inside it.
        EXPECT_TRUE(ui.send([&] { sentRan = true; }));
        HWND box = overlayFrom(ui);
        shown = childTexts(box);
        // The user presses OK.
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    windows.messageBox(L"Not enough space on C: & D:", L"Kestrow", MessageBoxIcon::Warning);
    engine.join();
    EXPECT_TRUE(sentRan);
    // Plain text: the ampersand is shown, not taken as a key.
    EXPECT_NE(std::find(shown.begin(), shown.end(), L"Not enough space on C: & D:"), shown.end());
}

TEST_F(Win32FrontEndTest, AQuitClosesTheOpenFolderChooser) {
    std::thread engine([&] {
        overlayFrom(ui);
        ui.quit();
    });
    const auto chosen = windows.browseForFolder(L"Where to save");
    engine.join();
    ui.clearQuit();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(frontEnd.overlayWindow(), nullptr);
}

TEST_F(Win32FrontEndTest, TheFolderChooserAnswersWithTheChosenFolder) {
    const auto folder = std::filesystem::temp_directory_path() /
                        (L"kestrow-chooser-中文-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    std::thread engine([&] {
        HWND chooser = overlayFrom(ui);
        // The user types the folder into the chooser's name field and
        // accepts it.
        HWND field = findChild(chooser, L"Edit");
        EXPECT_NE(field, nullptr) << "no name field among " << describeChildren(chooser);
        if (field == nullptr) {
            PostMessageW(chooser, WM_CLOSE, 0, 0);
            return;
        }
        SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
        PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    const auto chosen = windows.browseForFolder(L"Where to save");
    engine.join();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(std::filesystem::equivalent(*chosen, folder));
    EXPECT_TRUE(chosen->is_absolute());
    std::filesystem::remove(folder);
}

}  // namespace
