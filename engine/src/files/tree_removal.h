// Removing a folder with everything below it, one file per system: the C++
// library's remove_all is enough on Linux, but the one of MinGW-w64 fails
// below paths past the old 260-character limit.
#pragma once

#include <filesystem>

namespace norv::files {

// Removes `folder` and its inside; a link or junction inside (or at
// `folder`) is removed itself, never followed. Failures are ignored: the
// caller looks at what is left. Any thread.
void removeTree(const std::filesystem::path& folder);

}  // namespace norv::files
