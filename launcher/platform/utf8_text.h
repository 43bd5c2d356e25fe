// Wide text to UTF-8 and back, for the lines front-end and the process
// starters, which talk UTF-8 to the outside world. The conversion itself is the
// engine's (NorvAPI::Convert); this only gives it string types.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Characters that cannot be converted become U+FFFD (or its UTF-8 form). The
// text ends at an embedded NUL. Any thread.
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

// A path from wide text and back, through UTF-8 rather than the system's
// narrow encoding (on Windows the ANSI code page, which cannot hold every
// name). Any thread.
std::filesystem::path pathFromWide(std::wstring_view text);
std::wstring wideFromPath(const std::filesystem::path& path);
