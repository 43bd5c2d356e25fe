/*
 * Answers the terminal questions through the console API. A standard handle counts as a terminal
 * when its console mode can be read. The size comes from the console screen buffer behind the C
 * runtime descriptor's handle.
 */
#include <io.h>
#include <windows.h>

#include "platform/terminal_device.h"

namespace {

bool isConsole(DWORD standard) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard), &mode) != 0;
}

}  // namespace

bool standardStreamsAreTerminals() {
    return isConsole(STD_INPUT_HANDLE) && isConsole(STD_OUTPUT_HANDLE);
}

std::optional<TerminalSize> terminalSizeOf(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) {
        return std::nullopt;
    }
    // The visible window, not the scroll-back buffer behind it.
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    // A window with no rows or no columns is treated as no terminal.
    if (rows <= 0 || columns <= 0) return std::nullopt;
    return TerminalSize{rows, columns};
}
