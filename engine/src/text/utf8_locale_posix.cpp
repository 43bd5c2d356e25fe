/*
 * Keeps one process-wide C.UTF-8 locale and sets it on the calling thread for a scope, then
 * restores the thread's previous locale.
 */
#include "text/utf8_locale_posix.h"

#include "text/utf8_locale.h"

namespace norv::text {

locale_t utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

ScopedUtf8ThreadLocale::ScopedUtf8ThreadLocale() {
    if (const locale_t locale = utf8Locale()) previous = uselocale(locale);
}

ScopedUtf8ThreadLocale::~ScopedUtf8ThreadLocale() {
    if (previous) uselocale(static_cast<locale_t>(previous));
}

}  // namespace norv::text
