#include <windows.h>

#include <algorithm>

#include "files/native_path.h"
#include "text/utf8.h"

namespace norv::files {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
// Below this, every call takes the plain form; CreateDirectoryW's limit
// (MAX_PATH less room for an 8.3 name) is the lowest of them.
constexpr size_t kPlainLimit = MAX_PATH - 12;

// The full path with "." and ".." resolved, as the "\\?\" form needs it:
// that form is passed to the file system as it is.
std::wstring fullPathOf(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return full;
}

std::filesystem::path longForm(std::wstring native) {
    const std::wstring full = fullPathOf(native);
    if (full.size() < 3) return native;
    if (full.starts_with(L"\\\\"))
        return std::wstring(kLongUncPrefix) + full.substr(2);  // \\server\share\...
    return std::wstring(kLongPrefix) + full;
}

std::wstring withBackslashes(std::wstring_view path) {
    std::wstring native(path);
    std::replace(native.begin(), native.end(), L'/', L'\\');
    return native;
}

}  // namespace

std::filesystem::path nativePath(std::wstring_view path) {
    std::wstring native = withBackslashes(path);
    if (native.size() < kPlainLimit || native.starts_with(kLongPrefix)) return native;
    return longForm(std::move(native));
}

std::filesystem::path nativeTreePath(std::wstring_view folder) {
    std::wstring native = withBackslashes(folder);
    if (native.empty() || native.starts_with(kLongPrefix)) return native;
    return longForm(std::move(native));
}

std::wstring widePath(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    if (native.starts_with(kLongUncPrefix)) return L"\\\\" + native.substr(kLongUncPrefix.size());
    if (native.starts_with(kLongPrefix)) return native.substr(kLongPrefix.size());
    return native;
}

std::string pathForMessage(const std::filesystem::path& path) {
    return text::toUtf8(widePath(path));
}

}  // namespace norv::files
