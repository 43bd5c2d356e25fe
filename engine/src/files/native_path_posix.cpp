/*
 * On Linux the system path is the UTF-8 bytes, so conversions only encode or decode, and tree
 * paths need no long form.
 */
#include "files/native_path.h"
#include "text/utf8.h"

namespace norv::files {

std::filesystem::path nativePath(std::wstring_view path) { return text::toUtf8(path); }

std::filesystem::path nativeTreePath(std::wstring_view folder) { return nativePath(folder); }

std::wstring widePath(const std::filesystem::path& path) { return text::fromUtf8(path.native()); }

std::string pathForMessage(const std::filesystem::path& path) { return path.native(); }

}  // namespace norv::files
