#include <string>

#include "files/file_stream.h"

namespace norv::files {

std::FILE* openFileStream(const std::filesystem::path& path, const char* mode) {
    // "N": not inherited by a child process (the setup program among them).
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    wideMode += L'N';
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace norv::files
