#include "api/program_folder.h"

namespace norv::api {

std::filesystem::path programFolder() {
    // The executable itself, not this library nor argv[0], which may be relative or a link.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

}  // namespace norv::api
