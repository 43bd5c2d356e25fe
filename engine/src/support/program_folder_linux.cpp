#include "support/program_folder.h"

namespace norv::support {

std::filesystem::path ProgramFolder() {
    // The executable itself, not this library nor argv[0], which may be relative or a link.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

}  // namespace norv::support
