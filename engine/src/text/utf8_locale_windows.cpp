#include "text/utf8_locale.h"

namespace norv::text {

// The engine hands libarchive UTF-16 names on Windows (the _w calls), so no
// conversion goes through the thread's locale.
ScopedUtf8ThreadLocale::ScopedUtf8ThreadLocale() = default;

ScopedUtf8ThreadLocale::~ScopedUtf8ThreadLocale() = default;

}  // namespace norv::text
