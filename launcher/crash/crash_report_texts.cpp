#include "crash/crash_report_texts.h"

#include <algorithm>
#include <string_view>

namespace {

// Only ASCII letters fold: the one name compared here is ASCII, and folding
// by the process's locale would make the choice depend on it.
wchar_t foldedAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

bool equalsIgnoringAsciiCase(std::wstring_view text, std::wstring_view lowerCase) {
    return std::ranges::equal(text, lowerCase,
                              [](wchar_t a, wchar_t b) { return foldedAscii(a) == b; });
}

}  // namespace

std::wstring CrashMessageFor(const std::wstring& language) {
    if (equalsIgnoringAsciiCase(language, L"chinese")) {
        return L"程序遭遇一个错误，将自动退出。";
    }
    return L"An error happened, the application will exit automatically.";
}

std::wstring CrashReportUrl(const std::wstring& entry) {
    static constexpr std::wstring_view kPackage = L"get_package";
    static constexpr std::wstring_view kCrashReport = L"send_crash_report";
    std::wstring url;
    size_t from = 0;
    for (size_t found; (found = entry.find(kPackage, from)) != std::wstring::npos;
         from = found + kPackage.size()) {
        url.append(entry, from, found - from).append(kCrashReport);
    }
    return url.append(entry, from);
}
