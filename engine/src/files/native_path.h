// The engine's paths are wide texts; the system's calls take its own path
// type. These two turn one into the other.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norv::files {

// The system's path for a wide path text: its UTF-8 bytes on Linux; on
// Windows the UTF-16 text itself, "/" read as "\", and a long absolute path
// given the "\\?\" form that lifts the 260-character limit. Any thread.
std::filesystem::path nativePath(std::wstring_view path);

// nativePath for a folder whose whole tree is walked (removed, copied): on
// Windows always the long form, since paths below a short folder may pass
// the old limit.
std::filesystem::path nativeTreePath(std::wstring_view folder);

// The wide text of a system path (on Windows without the "\\?\" form).
std::wstring widePath(const std::filesystem::path& path);

// The path as UTF-8, for messages and logs.
std::string pathForMessage(const std::filesystem::path& path);

}  // namespace norv::files
