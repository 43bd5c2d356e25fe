#include "system/windows_command_line.h"

namespace {

void appendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as text only when no quote follows them; before
        // a quote each one needs a second, and the quote one of its own.
        if (c == L'"') backslashes = 2 * backslashes + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote too.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

}  // namespace

std::wstring JoinWindowsCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) line += L' ';
        appendQuoted(line, argument);
    }
    return line;
}
