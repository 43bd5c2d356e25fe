/*
 * Loads the desktop module with dlopen from the executable's folder, resolves its entry point with
 * dlsym and calls it. At each failing step whyNot gets a reason and the function returns nullptr.
 */
#include <dlfcn.h>

#include <filesystem>

#include "platform/desktop_module.h"
#include "platform/desktop_module_loader.h"

namespace {

// Beside the executable that runs, wherever it was copied or linked from.
std::filesystem::path moduleBesideProgram() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When /proc/self/exe cannot be read, only the bare file name remains, which dlopen then
    // searches for along the library path.
    return (error ? std::filesystem::path() : program.parent_path()) / kDesktopModuleFile;
}

}  // namespace

std::unique_ptr<FrontEnd> openDesktopFrontEnd(UiThread& ui, bool platformCounts,
                                              std::string& whyNot) {
    const std::filesystem::path module = moduleBesideProgram();
    // Never closed: Qt keeps threads and exit handlers in the module's code
    // until the process ends.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        whyNot = "the desktop front-end's module cannot be loaded: " +
                 std::string(error != nullptr ? error : module.string());
        return nullptr;
    }
    auto open = reinterpret_cast<OpenDesktopFrontEnd>(dlsym(handle, kOpenDesktopFrontEndName));
    if (open == nullptr) {
        whyNot = module.string() + " is not the desktop front-end's module: it has no " +
                 kOpenDesktopFrontEndName;
        return nullptr;
    }
    std::unique_ptr<FrontEnd> frontEnd(open(ui, platformCounts));
    // A null result from the entry point means no display could be opened.
    if (!frontEnd) {
        whyNot =
            "no display can be opened: DISPLAY or WAYLAND_DISPLAY must name a running display "
            "server that this user may use";
    }
    return frontEnd;
}
