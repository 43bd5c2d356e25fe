#include "text/case_insensitive.h"

#include <algorithm>
#include <cwctype>

#include "text/utf8_locale.h"

namespace norv::text {

namespace {

// The full case tables, also when the process runs in the "C" locale.
wint_t lower(wchar_t c) {
    const locale_t locale = utf8Locale();
    return locale ? towlower_l(static_cast<wint_t>(c), locale) : towlower(static_cast<wint_t>(c));
}

}  // namespace

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

}  // namespace norv::text
