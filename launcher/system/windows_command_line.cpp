#include "system/windows_command_line.h"

#include <algorithm>
#include <cwctype>

namespace {

std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// The command interpreter reads what follows "/c" as one command of its own
// syntax, not as C runtime arguments: backslash-escaped quotes would reach it
// as they are.
bool isInterpreterCommand(const std::vector<std::wstring>& arguments) {
    if (arguments.size() < 3 || lowerCase(arguments[1]) != L"/c") return false;
    const std::wstring program = lowerCase(arguments[0]);
    const size_t name = program.find_last_of(L"\\/");
    const std::wstring file = name == std::wstring::npos ? program : program.substr(name + 1);
    return file == L"cmd.exe" || file == L"cmd";
}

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
    if (isInterpreterCommand(arguments)) {
        // "/s": the outer quotes go, everything between them stays as
        // written; "/d": no AutoRun command of the registry runs first.
        appendQuoted(line, arguments[0]);
        line += L" /d /s /c \"";
        for (size_t i = 2; i < arguments.size(); ++i) {
            if (i > 2) line += L' ';
            line += arguments[i];
        }
        line += L'"';
        return line;
    }
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) line += L' ';
        appendQuoted(line, argument);
    }
    return line;
}
