#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>

#include "platform/utf8_text.h"
#include "system/process_launch.h"
#include "system/windows_command_line.h"

namespace {

namespace fs = std::filesystem;

// CreateProcessW's answer for a program whose manifest asks for an
// administrator's rights (winerror.h of MinGW-w64 lacks the name).
constexpr DWORD kElevationRequired = 740;

struct Handle {
    HANDLE value = nullptr;
    ~Handle() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

// The program file open at a C runtime descriptor, closed when the start is
// over. Opened without write or delete sharing (as the engine opens a checked
// program), the file can be neither changed nor replaced while it is held.
struct HeldProgram {
    int fd = -1;
    ~HeldProgram() {
        if (fd >= 0) _close(fd);
    }
};

std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// Started in a process group of its own, without a console, its standard
// streams on NUL and no other handle of this process. Nothing when the
// program cannot be started; `needsElevation` tells whether it asked for an
// administrator's rights, which only the shell can ask the user for.
std::optional<PROCESS_INFORMATION> startProcess(const std::vector<std::wstring>& commandLine,
                                                bool& needsElevation) {
    needsElevation = false;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle nul{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inheritable, OPEN_EXISTING, 0, nullptr)};
    if (nul.value == INVALID_HANDLE_VALUE) return std::nullopt;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::nullopt;
    HANDLE inherited[] = {nul.value};
    const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.value;
    startup.StartupInfo.hStdOutput = nul.value;
    startup.StartupInfo.hStdError = nul.value;
    startup.lpAttributeList = list;
    std::wstring line = JoinWindowsCommandLine(commandLine);
    PROCESS_INFORMATION started{};
    // The program is named in full: CreateProcessW would otherwise look in
    // the current folder first.
    const bool ok = listed && CreateProcessW(commandLine.front().c_str(), line.data(), nullptr,
                                             nullptr, TRUE,
                                             EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP |
                                                 DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                                             nullptr, nullptr, &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!ok) {
        needsElevation = error == kElevationRequired;
        return std::nullopt;
    }
    return started;
}

// An installer that asks for an administrator's rights is started through
// the shell, which shows the user the system's prompt for them.
bool startElevated(const std::vector<std::wstring>& commandLine) {
    const std::wstring parameters = JoinWindowsCommandLine(
        std::vector<std::wstring>(commandLine.begin() + 1, commandLine.end()));
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS;
    request.lpVerb = L"open";
    request.lpFile = commandLine.front().c_str();
    request.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&request)) return false;
    if (request.hProcess != nullptr) CloseHandle(request.hProcess);
    return true;
}

std::vector<std::wstring> wideArguments(const std::vector<std::string>& commandLine) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : commandLine) wide.push_back(wideFromUtf8(argument));
    return wide;
}

}  // namespace

bool isExecutableFile(const std::string& path) {
    const fs::path file = pathFromWide(wideFromUtf8(path));
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    // What CreateProcessW runs by itself; scripts go through their opener.
    const std::wstring extension = lowerCase(file.extension().wstring());
    return extension == L".exe" || extension == L".com";
}

std::optional<std::string> findInPath(const std::string& program) {
    const wchar_t* path = _wgetenv(L"PATH");
    const std::wstring folders = path != nullptr ? path : L"";
    const fs::path name = pathFromWide(wideFromUtf8(program));
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(L';', start);
        if (end == std::wstring::npos) end = folders.size();
        const fs::path folder(folders.substr(start, end - start));
        start = end + 1;
        // An empty or relative entry names the current folder, where anyone
        // who can write it could plant the program.
        if (!folder.is_absolute()) continue;
        for (const fs::path& candidate :
             {folder / name, fs::path(folder / name).concat(L".exe")}) {
            const std::string text = utf8FromWide(candidate.wstring());
            if (isExecutableFile(text)) return text;
        }
    }
    return std::nullopt;
}

bool startDetached(const std::vector<std::string>& commandLine, int program) {
    const HeldProgram held{program};
    if (commandLine.empty()) return false;
    const std::vector<std::wstring> wide = wideArguments(commandLine);
    bool needsElevation = false;
    const auto started = startProcess(wide, needsElevation);
    if (!started) return needsElevation && startElevated(wide);
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return true;
}

std::optional<int> runAndWait(const std::vector<std::string>& commandLine) {
    if (commandLine.empty()) return std::nullopt;
    std::vector<std::wstring> wide = wideArguments(commandLine);
    if (!pathFromWide(wide.front()).is_absolute()) {
        const auto found = findInPath(commandLine.front());
        if (!found) return std::nullopt;
        wide.front() = wideFromUtf8(*found);
    }
    bool needsElevation = false;
    const auto started = startProcess(wide, needsElevation);
    if (!started) return std::nullopt;
    CloseHandle(started->hThread);
    DWORD status = 0;
    const bool ended = WaitForSingleObject(started->hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(started->hProcess, &status);
    CloseHandle(started->hProcess);
    if (!ended) return std::nullopt;
    return static_cast<int>(status);
}
