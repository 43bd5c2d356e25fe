/*
 * Converts text between wide strings and UTF-8 through NorvAPI::Convert, taking ownership of each
 * buffer it returns.
 */
#include "scriptbridge/script_text.h"

#include "norvcore/norv_api.h"

std::unique_ptr<char[]> ToUtf8(const wchar_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    char* converted = nullptr;
    NorvAPI::Convert(text, converted);
    return std::unique_ptr<char[]>(converted);
}

std::wstring FromUtf8(const char* text) {
    if (text == nullptr) {
        return {};
    }
    wchar_t* converted = nullptr;
    NorvAPI::Convert(text, converted);
    // The returned wstring is built from the buffer before owned releases it.
    const std::unique_ptr<wchar_t[]> owned(converted);
    return converted;
}
