/*
 * Finds the executable's folder with GetModuleFileNameW, loads the module with LoadLibraryExW,
 * resolves the entry point with GetProcAddress and calls it. Each failure becomes a message in
 * whyNot and a nullptr result.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/desktop_module.h"
#include "platform/desktop_module_loader.h"

namespace {

// Beside the executable that runs.
std::filesystem::path moduleBesideProgram() {
    // Starts at MAX_PATH and doubles the buffer until the whole path fits.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        // A failed call gives an empty path rather than the bare file name.
        if (length == 0) return {};
        // A length below the buffer size means the path fit. A length equal to it means the path
        // was cut short, so the loop retries with a larger buffer.
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    return std::filesystem::path(program).parent_path() / kDesktopModuleFile;
}

std::string systemMessage(DWORD error) {
    char* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text itself, which LocalFree then
    // releases.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // When no system text is found, the message falls back to the error number.
    std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    // System messages end with a line break, which is trimmed so the text can sit inside a
    // sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

}  // namespace

std::unique_ptr<FrontEnd> openDesktopFrontEnd(UiThread& ui, bool platformCounts,
                                              std::string& whyNot) {
    const std::filesystem::path module = moduleBesideProgram();
    // The module's own imports are looked up beside it first, never in the
    // current folder. Never freed: the window's threads and hooks live in it
    // until the process ends.
    HMODULE handle = LoadLibraryExW(
        module.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (handle == nullptr) {
        whyNot = "the desktop front-end's module cannot be loaded: " +
                 systemMessage(GetLastError());
        return nullptr;
    }
    // The cast through void* converts the FARPROC to the entry point's type.
    auto open = reinterpret_cast<OpenDesktopFrontEnd>(
        reinterpret_cast<void*>(GetProcAddress(handle, kOpenDesktopFrontEndName)));
    if (open == nullptr) {
        whyNot = "the desktop front-end's module has no " + std::string(kOpenDesktopFrontEndName);
        return nullptr;
    }
    std::unique_ptr<FrontEnd> frontEnd(open(ui, platformCounts));
    // A null result from the entry point means no display could be opened.
    if (!frontEnd) whyNot = "the desktop front-end cannot open its window";
    return frontEnd;
}
