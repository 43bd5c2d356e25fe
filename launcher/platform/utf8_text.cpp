/*
 * Wraps NorvAPI::Convert for string views and paths: each view is first copied into a terminated
 * string, since Convert is given a C string, and paths pass through std::u8string.
 */
#include "platform/utf8_text.h"

#include <memory>

#include "norvcore/norv_api.h"

std::string utf8FromWide(std::wstring_view text) {
    const std::wstring terminated(text);
    char* converted = nullptr;
    NorvAPI::Convert(terminated.c_str(), converted);
    // owned deletes converted with delete[] on return, after the result string has been built from
    // it.
    const std::unique_ptr<char[]> owned(converted);
    return converted;
}

std::wstring wideFromUtf8(std::string_view text) {
    const std::string terminated(text);
    wchar_t* converted = nullptr;
    NorvAPI::Convert(terminated.c_str(), converted);
    const std::unique_ptr<wchar_t[]> owned(converted);
    return converted;
}

std::filesystem::path pathFromWide(std::wstring_view text) {
    const std::string utf8 = utf8FromWide(text);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::wstring wideFromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return wideFromUtf8(std::string(utf8.begin(), utf8.end()));
}
