#include <windows.h>

#include <string>

#include "api/program_folder.h"

namespace norv::api {

std::filesystem::path programFolder() {
    // The executable itself (null module), not this library nor argv[0]. The
    // buffer grows until the whole path fits, so a long one is never cut.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace norv::api
