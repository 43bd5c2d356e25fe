// The separator between the components of the engine's wide paths: "/" on
// Linux, "\" on Windows, where "/" is read as a separator too.
#pragma once

#include <filesystem>

namespace norv::files {

inline constexpr wchar_t kPathSeparator =
    static_cast<wchar_t>(std::filesystem::path::preferred_separator);

// True for every character that separates components on this system.
inline bool isPathSeparator(wchar_t c) { return c == L'/' || c == kPathSeparator; }

}  // namespace norv::files
