#include <windows.h>

#include "text/char_case.h"

namespace norv::text {

// The invariant locale's table, whatever the user's language. A surrogate
// (half of a character beyond U+FFFF) has no case and stays as it is.
wchar_t lowerCase(wchar_t c) {
    wchar_t lower = c;
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &c, 1, &lower, 1, nullptr, nullptr,
                        0) != 1)
        return c;
    return lower;
}

}  // namespace norv::text
