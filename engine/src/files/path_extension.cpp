/*
 * Splits at the last full stop anywhere in the path, even before a separator.
 */
#include "files/path_extension.h"

namespace norv::files {

std::wstring extension(const std::wstring& path) {
    const size_t stop = path.rfind(L'.');
    return stop == std::wstring::npos ? path : path.substr(stop + 1);
}

}  // namespace norv::files
