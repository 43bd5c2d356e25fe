// Text at the script boundary: scripts get and give UTF-8, the launcher holds
// wide text. Any thread.
#pragma once

#include <memory>
#include <string>

// A new zero-terminated UTF-8 copy of the text, owned by the caller; null for
// a null text. Characters that cannot be encoded become U+FFFD.
std::unique_ptr<char[]> ToUtf8(const wchar_t* text);
// The wide text of UTF-8 text; empty for a null text. Ill-formed bytes become
// U+FFFD.
std::wstring FromUtf8(const char* text);
