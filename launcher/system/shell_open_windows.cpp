#include <objbase.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>

#include "platform/utf8_text.h"
#include "system/process_launch.h"
#include "system/shell_open.h"

namespace {

// The shell's opener for a document, folder or URL, alone, with no
// arguments. Some openers are COM objects, which want an apartment on the
// calling thread.
bool openWithShell(const std::wstring& target) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = target.c_str();
    request.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&request) != FALSE;
    if (SUCCEEDED(com)) CoUninitialize();
    return opened;
}

class SystemShellOpen : public ShellOpen {
  public:
    bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) override {
        // "http://host/page" is also a relative path: a program planted there
        // in the current folder must never run instead of the page.
        if (hasUrlScheme(target)) return openWithShell(target);
        // "\\setup.exe" and "C:setup.exe" are relative to the current drive or
        // its folder: neither is absolute.
        if (!std::filesystem::path(target).is_absolute()) return false;
        if (isExecutableFile(utf8FromWide(target)))
            return startDetached(ShellCommandLine(target, arguments));
        return openWithShell(target);
    }

    bool startOpened(int program, const std::wstring& target,
                     const std::vector<std::wstring>& arguments) override {
        return startDetached(ShellCommandLine(target, arguments), program);
    }
};

}  // namespace

std::unique_ptr<ShellOpen> makeSystemShellOpen() { return std::make_unique<SystemShellOpen>(); }
