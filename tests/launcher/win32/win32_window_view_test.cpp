// The Win32 window of a window model: which standard control shows each
// control, with which text, style and place; how the model's changes reach
// them; how the user's presses, keys and close requests come back; and what
// a screen reader learns through MSAA. Real windows on the display that the
// test program was started on.
#include "win32/win32_window_view.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "win32/win32_ui_blocker.h"
#include "win32_test_window.h"

namespace {

struct Win32WindowViewTest : ::testing::Test {
    Win32WindowViewTest() {
        // What the front-end does before it makes windows: SysLink and the
        // progress bar are common controls, MSAA needs COM.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                                           ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Win32WindowView::Callbacks callbacks;
        callbacks.pressed = [this](Control& control) { pressed.push_back(control.name()); };
        callbacks.closeRequested = [this] { ++closeRequests; };
        view = std::make_unique<Win32WindowView>(example.window, std::move(callbacks), hints);
    }

    HWND child(const char* name) const {
        return view->controlHandle(*example.window.control(name));
    }

    // The dialog manager's handling of a key, as the UI thread's loop does it.
    void key(UINT message, WPARAM code) {
        MSG msg{};
        msg.hwnd = GetFocus() != nullptr ? GetFocus() : view->handle();
        msg.message = message;
        msg.wParam = code;
        if (!IsDialogMessageW(view->handle(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        dispatchQueuedMessages();
    }

    // The Chinese caption takes its key from its English counterpart.
    CaptionKeyHints hints{{L"关闭", L"Close"}};
    TestWindow example;
    std::vector<std::string> pressed;
    int closeRequests = 0;
    std::unique_ptr<Win32WindowView> view;
};


TEST_F(Win32WindowViewTest, EachControlIsItsStandardWin32Control) {
    const struct {
        const char* name;
        const wchar_t* windowClass;
        DWORD style;  // bits that must be set
        const wchar_t* text;
    } cases[] = {
        {"Banner", L"Static", SS_NOPREFIX, L"Kestrow Demo & Co"},
        {"Folder", L"Edit", ES_READONLY | WS_TABSTOP, L"C:\\Downloads\\中文 é"},
        {"Progress", L"msctls_progress32", 0, L""},
        {"Shutdown", L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, L"&Shut down when done"},
        {"FrontPage", L"SysLink", WS_TABSTOP, L"<a>&Front page</a>"},
        {"ButtonStart", L"Button", BS_PUSHBUTTON | WS_TABSTOP, L"&Download"},
        {"ButtonSetup", L"Button", BS_PUSHBUTTON | WS_TABSTOP, L"&Install"},
        {"ButtonStop", L"Button", BS_PUSHBUTTON | WS_TABSTOP, L"S&top"},
        {"Chinese", L"Button", BS_PUSHBUTTON | WS_TABSTOP, L"关闭(&C)"},
        {"Parts", L"SysListView32", LVS_REPORT, L""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        HWND window = child(test.name);
        ASSERT_NE(window, nullptr);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        EXPECT_EQ(std::wstring(className), test.windowClass);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & test.style,
                  test.style);
        EXPECT_EQ(windowText(window), test.text);
    }
    EXPECT_EQ(windowText(view->handle()), L"Demo");
    // The model's hidden, disabled Install is so in the window too.
    EXPECT_FALSE(GetWindowLongPtrW(child("ButtonSetup"), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(IsWindowEnabled(child("ButtonSetup")));
    EXPECT_EQ(SendMessageW(child("Progress"), PBM_GETRANGE, FALSE, 0), 10);
    EXPECT_EQ(SendMessageW(child("Progress"), PBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(SendMessageW(child("Shutdown"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(child("Parts"), LVM_GETITEMCOUNT, 0, 0), 1);
}

TEST_F(Win32WindowViewTest, PlacesAreTheSkinsInTheWindowsPixels) {
    RECT client{};
    GetClientRect(view->handle(), &client);
    EXPECT_EQ(client.right, view->scaled(TestWindow::kWidth));
    EXPECT_EQ(client.bottom, view->scaled(TestWindow::kHeight));
    const WindowBounds place = *example.window.control("Folder")->placement();
    RECT folder{};
    GetWindowRect(child("Folder"), &folder);
    MapWindowPoints(nullptr, view->handle(), reinterpret_cast<POINT*>(&folder), 2);
    EXPECT_EQ(folder.left, view->scaled(place.left));
    EXPECT_EQ(folder.top, view->scaled(place.top));
    EXPECT_EQ(folder.right - folder.left, view->scaled(place.width));
    EXPECT_EQ(folder.bottom - folder.top, view->scaled(place.height));
    // The window's inside starts where the model puts the window.
    POINT origin{0, 0};
    ClientToScreen(view->handle(), &origin);
    EXPECT_EQ(origin.x, view->scaled(TestWindow::kLeft));
    EXPECT_EQ(origin.y, view->scaled(TestWindow::kTop));
}

TEST_F(Win32WindowViewTest, ChangesOfTheModelReachTheControls) {
    view->show();
    example.window.setTitle(L"42% Demo");
    example.window.control("Banner")->setCaption(L"Extracting & checking");
    example.window.control("Progress")->setRange(0, 200);
    example.window.control("Progress")->setPosition(150);
    example.window.control("Shutdown")->setChecked(false);
    example.window.control("ButtonStart")->setVisible(false);
    example.window.control("ButtonSetup")->setVisible(true);
    example.window.control("ButtonSetup")->setEnabled(true);
    example.window.control("ButtonStop")->setCaption(L"Pause");
    example.window.control("Parts")->addRow({L"part 2", L"done"});
    example.window.control("Parts")->setCell(0, 1, L"checked");

    EXPECT_EQ(windowText(view->handle()), L"42% Demo");
    EXPECT_EQ(windowText(child("Banner")), L"Extracting & checking");
    EXPECT_EQ(SendMessageW(child("Progress"), PBM_GETRANGE, FALSE, 0), 200);
    EXPECT_EQ(SendMessageW(child("Progress"), PBM_GETPOS, 0, 0), 150);
    EXPECT_EQ(SendMessageW(child("Shutdown"), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowVisible(child("ButtonStart")));
    EXPECT_TRUE(IsWindowVisible(child("ButtonSetup")));
    EXPECT_TRUE(IsWindowEnabled(child("ButtonSetup")));
    // Keys follow captions: Pause takes p, and the others keep theirs.
    EXPECT_EQ(windowText(child("ButtonStop")), L"&Pause");
    EXPECT_EQ(SendMessageW(child("Parts"), LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(listCell(child("Parts"), 0, 1), L"checked");
    EXPECT_EQ(listCell(child("Parts"), 1, 0), L"part 2");
}

TEST_F(Win32WindowViewTest, PressesAndCloseRequestsGoToTheCallbacksOnly) {
    view->show();
    SendMessageW(child("ButtonStart"), BM_CLICK, 0, 0);
    SendMessageW(child("Shutdown"), BM_CLICK, 0, 0);
    // The link opens with Enter once it has the focus.
    SetFocus(child("FrontPage"));
    SendMessageW(child("FrontPage"), WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(view->handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(pressed, (std::vector<std::string>{"ButtonStart", "Shutdown", "FrontPage"}));
    EXPECT_EQ(closeRequests, 1);
    // The view changed nothing itself: the model's owner decides.
    EXPECT_FALSE(example.startPressed);
    EXPECT_TRUE(IsWindow(view->handle()));

    // A refused press leaves the check box as the model has it.
    view->resync(*example.window.control("Shutdown"));
    EXPECT_EQ(SendMessageW(child("Shutdown"), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(Win32WindowViewTest, KeysWorkAsInADialog) {
    view->show();
    // The primary button has the focus, and Enter presses it.
    EXPECT_EQ(GetFocus(), child("ButtonStart"));
    key(WM_KEYDOWN, VK_RETURN);
    // Alt+S toggles the check box, Esc asks to close.
    key(WM_SYSCHAR, L's');
    key(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(pressed, (std::vector<std::string>{"ButtonStart", "Shutdown"}));
    EXPECT_EQ(closeRequests, 1);

    // Tab goes through the usable controls in the layout's order.
    std::vector<HWND> order;
    HWND at = child("Folder");
    do {
        order.push_back(at);
        at = GetNextDlgTabItem(view->handle(), at, FALSE);
    } while (at != child("Folder") && order.size() < 20);
    EXPECT_EQ(order, (std::vector<HWND>{child("Folder"), child("Shutdown"), child("FrontPage"),
                                        child("ButtonStart"), child("ButtonStop"),
                                        child("Chinese"), child("Parts")}));
}

TEST_F(Win32WindowViewTest, TheFocusFollowsThePrimaryButton) {
    view->show();
    // Install takes Download's place, and with it the focus.
    example.window.control("ButtonStart")->setEnabled(false);
    example.window.control("ButtonStart")->setVisible(false);
    example.window.control("ButtonSetup")->setEnabled(true);
    example.window.control("ButtonSetup")->setVisible(true);
    dispatchQueuedMessages();
    EXPECT_EQ(GetFocus(), child("ButtonSetup"));

    // With no primary button left, the focus goes on to the next button, not
    // to nothing.
    example.window.control("ButtonSetup")->setEnabled(false);
    dispatchQueuedMessages();
    EXPECT_EQ(GetFocus(), child("ButtonStop"));
}

// What a screen reader reads: names and keys from the standard controls
// themselves, the field's value.
TEST_F(Win32WindowViewTest, ScreenReadersGetNamesKeysAndValues) {
    view->show();
    const struct {
        const char* name;
        const wchar_t* accessibleName;  // nullptr: not checked
        const wchar_t* shortcut;        // nullptr: not checked
        const wchar_t* value;           // nullptr: not checked
    } cases[] = {
        {"ButtonStart", L"Download", L"Alt+D", nullptr},
        {"Shutdown", L"Shut down when done", L"Alt+S", nullptr},
        {"Chinese", L"关闭(C)", L"Alt+C", nullptr},
        {"Folder", nullptr, nullptr, L"C:\\Downloads\\中文 é"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const AccessibleTexts texts = accessibleTexts(child(test.name));
        ASSERT_TRUE(texts.found);
        if (test.accessibleName) EXPECT_EQ(texts.name, test.accessibleName);
        if (test.shortcut) EXPECT_EQ(texts.shortcut, test.shortcut);
        if (test.value) EXPECT_EQ(texts.value, test.value);
    }
}

}  // namespace
