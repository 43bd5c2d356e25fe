// Wide text (wchar_t, UTF-32 here) and the UTF-8 that file names, URLs and
// request bodies use on this platform.
#pragma once

#include <string>
#include <string_view>

namespace norv::text {

// Invalid input (a lone surrogate, a malformed byte) becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);
std::wstring fromUtf8(std::string_view utf8);

}  // namespace norv::text
