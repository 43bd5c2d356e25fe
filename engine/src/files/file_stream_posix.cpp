/*
 * Opens a stream by the path's bytes and adds glibc's "e" mode for close-on-exec.
 */
#include <string>

#include "files/file_stream.h"

namespace norv::files {

std::FILE* openFileStream(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
}

}  // namespace norv::files
