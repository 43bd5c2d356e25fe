// Wide text (wchar_t: UTF-32 on Linux, UTF-16 on Windows) and the UTF-8 that
// file names, URLs and request bodies use.
#pragma once

#include <string>
#include <string_view>

namespace norv::text {

// Invalid input (a lone surrogate, a malformed byte, a UTF-32 value beyond
// U+10FFFF) becomes U+FFFD. Where wchar_t is 16 bits wide, a character beyond
// U+FFFF travels as a surrogate pair both ways.
std::string toUtf8(std::wstring_view wide);
std::wstring fromUtf8(std::string_view utf8);

}  // namespace norv::text
