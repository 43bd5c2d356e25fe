/*
 * Keeps the current desktop in a file-level pointer. Each Desktop object installs its window
 * system when constructed and restores the one it replaced when destroyed, so nested desktops
 * unwind in reverse order.
 */
#include "platform/desktop.h"

#include "norvcore/debug_output.h"

namespace {
// UI thread only, like the window systems it points at.
WindowSystem* current = nullptr;
}  // namespace

Desktop::Desktop(WindowSystem& windows) : previous(current) { current = &windows; }

Desktop::~Desktop() { current = previous; }

WindowSystem* Desktop::windows() { return current; }

void Desktop::messageBox(const std::wstring& text, const std::wstring& caption,
                         MessageBoxIcon icon) {
    if (current != nullptr) {
        current->messageBox(text, caption, icon);
    } else {
        NorvDebugOutput::Write(L"message box [" + caption + L"]: " + text + L"\n");
    }
}
