// What may be one component of a path on this system: a name that, joined to
// a folder, names a file in that folder and nothing else.
#pragma once

#include <cstddef>
#include <string_view>

namespace norv::files {

// True when `name` is not empty, "." or "..", holds no separator of either
// system ("/", "\") and no NUL, and leaves room for `roomForSuffix` more
// characters within the system's limit for one name (255 bytes of UTF-8 on
// Linux, 255 UTF-16 units on Windows). On Windows also not a drive or stream
// (":"), none of < > " | ? * or a control character, no device name (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also before an extension: they
// name the device in any folder), and no trailing dot or space (which the
// system drops, so that the name would reach another file). Any thread.
bool isPlainFileName(std::wstring_view name, size_t roomForSuffix = 0);

}  // namespace norv::files
