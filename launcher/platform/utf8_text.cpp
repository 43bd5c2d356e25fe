#include "platform/utf8_text.h"

#include <memory>

#include "norvcore/norv_api.h"

std::string utf8FromWide(std::wstring_view text) {
    const std::wstring terminated(text);
    char* converted = nullptr;
    NorvAPI::Convert(terminated.c_str(), converted);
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
