/*
 * Tells a URL from a path for the platform openers and builds the UTF-8 argument list, program
 * first, that startDetached takes.
 */
#include "system/shell_open.h"

#include <algorithm>

#include "platform/utf8_text.h"

namespace {

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

bool hasUrlScheme(const std::wstring& text) {
    const size_t colon = text.find(L':');
    // A colon at position 0 or 1 fails, so "C:\\x" stays a drive path; an empty text stops at npos
    // before front() is read.
    if (colon == std::wstring::npos || colon < 2 || !isAsciiLetter(text.front())) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](wchar_t c) {
                           return isAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' ||
                                  c == L'-' || c == L'.';
                       });
}

std::vector<std::string> ShellCommandLine(const std::wstring& program,
                                          const std::vector<std::wstring>& arguments) {
    std::vector<std::string> line{utf8FromWide(program)};
    for (const std::wstring& argument : arguments) line.push_back(utf8FromWide(argument));
    return line;
}
