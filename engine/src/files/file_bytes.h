// Reads a whole regular file into memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace norv::files {

// The file's bytes; none when the path is no regular file (a folder, a pipe),
// cannot be opened, or a read fails, so callers never see part of a file.
// Any thread.
std::optional<std::string> readFileBytes(const std::filesystem::path& file);

}  // namespace norv::files
