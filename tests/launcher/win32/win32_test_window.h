// Fixtures of the Win32 front-end's tests: a window model with a control of
// every kind, as the shipped skin has them, and what the test reads back of
// the real windows.
#pragma once

#include <windows.h>

#include <string>

#include "platform/window.h"

struct TestWindow {
    static constexpr int kLeft = 40;
    static constexpr int kTop = 30;
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 370;

    TestWindow();

    Window window{L"Demo"};
    bool startPressed = false;
};

std::wstring windowText(HWND window);
std::wstring listCell(HWND list, int row, int column);

// What MSAA tells a screen reader of a window's client object.
struct AccessibleTexts {
    bool found = false;
    std::wstring name;
    std::wstring shortcut;
    std::wstring value;
};
AccessibleTexts accessibleTexts(HWND window);
