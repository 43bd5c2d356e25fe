#include <cwctype>

#include "text/char_case.h"
#include "text/utf8_locale_posix.h"

namespace norv::text {

// The full case tables, also when the process runs in the "C" locale.
wchar_t lowerCase(wchar_t c) {
    const locale_t locale = utf8Locale();
    return static_cast<wchar_t>(locale ? towlower_l(static_cast<wint_t>(c), locale)
                                       : towlower(static_cast<wint_t>(c)));
}

}  // namespace norv::text
