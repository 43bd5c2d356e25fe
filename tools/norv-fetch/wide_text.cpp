/*
 * Converts between UTF-8 and wide text with NorvAPI::Convert, owning the buffer it leaves and
 * freeing it with delete[]; a null result gives an empty string.
 */
#include "wide_text.h"

#include <memory>

#include "norvcore/norv_api.h"

namespace norvfetch {

std::string utf8Of(const std::wstring& text) {
    char* converted = nullptr;
    NorvAPI::Convert(text.c_str(), converted);
    const std::unique_ptr<char[]> owned(converted);
    return owned ? std::string(owned.get()) : std::string();
}

std::wstring wideOf(const std::string& text) {
    wchar_t* converted = nullptr;
    NorvAPI::Convert(text.c_str(), converted);
    const std::unique_ptr<wchar_t[]> owned(converted);
    return owned ? std::wstring(owned.get()) : std::wstring();
}

}  // namespace norvfetch
