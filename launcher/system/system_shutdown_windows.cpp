#include <windows.h>

#include <cstdlib>

#include "platform/utf8_text.h"
#include "system/process_launch.h"
#include "system/system_shutdown.h"

namespace {

// The command interpreter: ComSpec when it names one, else the system's own.
std::string commandInterpreter() {
    const wchar_t* comSpec = _wgetenv(L"ComSpec");
    if (comSpec != nullptr && pathFromWide(comSpec).is_absolute()) return utf8FromWide(comSpec);
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "cmd.exe";
    return utf8FromWide(std::wstring(folder, length) + L"\\cmd.exe");
}

// A process may power the machine off only with the shutdown privilege
// switched on in its token; a user's token holds it switched off.
bool enableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool enabled =
        LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
        GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

class SystemShutdownRequest : public SystemShutdown {
  public:
    bool request() override {
        const char* configured = std::getenv("KESTROW_SHUTDOWN_COMMAND");
        if (configured != nullptr) return runAndWait(shutdownCommandLine(configured)) == 0;
        // Like systemctl, the request is queued and the call returns; the
        // other programs are asked to close as at any power-off.
        return enableShutdownPrivilege() &&
               InitiateShutdownW(nullptr, nullptr, 0, SHUTDOWN_POWEROFF,
                                 SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                     SHTDN_REASON_FLAG_PLANNED) == ERROR_SUCCESS;
    }
};

}  // namespace

std::vector<std::string> shutdownCommandLine(const char* configured) {
    if (configured != nullptr) return {commandInterpreter(), "/c", configured};
    return {};
}

std::unique_ptr<SystemShutdown> makeSystemShutdown() {
    return std::make_unique<SystemShutdownRequest>();
}
