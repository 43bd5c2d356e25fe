// Reads a whole regular file into memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norv::files {

// Whether a symbolic link at the path itself is followed.
enum class AtLink { Follow, Refuse };

// The file's bytes; none when the path is no regular file (a folder, a pipe),
// cannot be opened, or a read fails, so callers never see part of a file.
// With AtLink::Refuse a link at the path gives none too. Any thread.
std::optional<std::string> readFileBytes(const std::filesystem::path& file,
                                         AtLink atLink = AtLink::Follow);

}  // namespace norv::files
