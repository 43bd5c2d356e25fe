// The locale handle behind ScopedUtf8ThreadLocale, for the POSIX code that
// passes it to the *_l calls.
#pragma once

#include <locale.h>

namespace norv::text {

// The "C.UTF-8" character locale, created on first use and kept for the
// process's life; (locale_t)0 when the system lacks it. Any thread.
locale_t utf8Locale();

}  // namespace norv::text
