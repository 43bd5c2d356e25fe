// Between the command line's UTF-8 and the engine's wide texts.
#pragma once

#include <string>

namespace norvfetch {

std::string utf8Of(const std::wstring& text);
// Ill-formed bytes become U+FFFD.
std::wstring wideOf(const std::string& text);

}  // namespace norvfetch
