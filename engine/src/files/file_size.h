// The size of a file on disk, as a 64-bit count.
#pragma once

#include <cstdint>
#include <string>

namespace norv::files {

// The byte count of the regular file at `path` (links followed); 0 when it
// does not exist, is no regular file, or cannot be opened for reading. Any
// thread.
int64_t fileSize(const std::wstring& path);

}  // namespace norv::files
