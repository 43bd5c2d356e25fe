// Wide text to UTF-8 and back, whatever the process's locale: the lines
// front-end and the process starters talk UTF-8 to the outside world.
#pragma once

#include <string>
#include <string_view>

// Characters that cannot be converted become U+FFFD (or its UTF-8 form).
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);
