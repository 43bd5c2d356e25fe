/*
 * Answers the terminal questions with isatty for the standard streams and the TIOCGWINSZ ioctl for
 * the size.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal_device.h"

bool standardStreamsAreTerminals() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

std::optional<TerminalSize> terminalSizeOf(int fd) {
    winsize size{};
    // A reported size of zero rows or zero columns counts as no terminal.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return TerminalSize{size.ws_row, size.ws_col};
}
