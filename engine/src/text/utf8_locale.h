// A UTF-8 character locale that does not depend on the process's locale
// setting, which is "C" (ASCII only) unless the program changes it.
#pragma once

#include <locale.h>

namespace norv::text {

// The "C.UTF-8" character locale, created on first use and kept for the
// process's life; (locale_t)0 when the system lacks it. Any thread.
locale_t utf8Locale();

// Makes the calling thread use utf8Locale() until the end of the scope, then
// the thread's previous locale again. Nothing changes when it is missing.
class ScopedUtf8ThreadLocale {
  public:
    ScopedUtf8ThreadLocale();
    ~ScopedUtf8ThreadLocale();
    ScopedUtf8ThreadLocale(const ScopedUtf8ThreadLocale&) = delete;
    ScopedUtf8ThreadLocale& operator=(const ScopedUtf8ThreadLocale&) = delete;

  private:
    locale_t previous = nullptr;
};

}  // namespace norv::text
