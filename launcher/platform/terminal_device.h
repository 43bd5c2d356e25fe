// Questions about the terminal the program runs in. Any thread.
#pragma once

#include <optional>

// True when both standard input and standard output are terminals.
bool standardStreamsAreTerminals();

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};
// The current size of the terminal behind `fd`; nothing when it is not one.
std::optional<TerminalSize> terminalSizeOf(int fd);
