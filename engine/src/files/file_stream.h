// Opening a C stream by the system's path: fopen takes the UTF-8 bytes on
// Linux, but only the ANSI code page on Windows, where _wfopen takes the
// UTF-16 path instead.
#pragma once

#include <cstdio>
#include <filesystem>

namespace norv::files {

// std::fopen for a system path, with fopen's modes ("rb", "wb", "ab"); the
// stream is never inherited by a child process. Null when the open failed.
// Any thread.
std::FILE* openFileStream(const std::filesystem::path& path, const char* mode);

}  // namespace norv::files
