// Letter case of a single wide character, from the full Unicode tables
// whatever the process's locale setting.
#pragma once

namespace norv::text {

// The simple lower-case mapping of `c` ("É" gives "é"); `c` itself when it
// has none. Any thread.
wchar_t lowerCase(wchar_t c);

}  // namespace norv::text
