/*
 * Compares wide texts after mapping each character to lower case through lowerCase, one character
 * at a time and without normalization, so texts of different lengths are never equal.
 */
#include "text/case_insensitive.h"

#include <algorithm>
#include <type_traits>

#include "text/char_case.h"

namespace norv::text {

namespace {

// Compared as unsigned numbers, whatever the sign of wchar_t.
auto lower(wchar_t c) { return static_cast<std::make_unsigned_t<wchar_t>>(lowerCase(c)); }

}  // namespace

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

int compareIgnoringCase(std::wstring_view a, std::wstring_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = lower(a[i]);
        const auto y = lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With the common part equal, the shorter text orders first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace norv::text
