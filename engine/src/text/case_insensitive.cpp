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

int compareIgnoringCase(std::wstring_view a, std::wstring_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const wint_t x = lower(a[i]);
        const wint_t y = lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace norv::text
