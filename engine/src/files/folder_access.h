// Whether the calling user may create files in a folder.
#pragma once

#include <filesystem>

namespace norv::files {

// True when a new file can be created in `folder` now. On Linux the access
// check of the system; on Windows, whose read-only attribute on a folder says
// nothing and whose rights (Program Files) only a try reveals, a probe file
// created and removed at once. Any thread.
bool mayCreateFilesIn(const std::filesystem::path& folder);

}  // namespace norv::files
