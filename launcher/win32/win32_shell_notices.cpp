/*
 * Keeps the taskbar progress and the notification icon for one owner window. The taskbar object is
 * made on the first showProgress call and only then; if creation or HrInit fails, it stays null
 * and every later progress call does nothing. notify adds the icon on its first successful call
 * and switches it to version 4, then modifies it on later calls. removeIcon deletes it, and the
 * destructor both removes the icon and releases the taskbar object.
 */
#include "win32/win32_shell_notices.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>

namespace {

// The only icon's id; together with the owner window, it names the icon in every Shell_NotifyIconW
// call.
constexpr UINT kIconId = 1;
// The progress scale of the taskbar button.
constexpr ULONGLONG kProgressSteps = 1000;

// Copies as much of `text` as fits, always terminated.
template <size_t N>
void copyInto(wchar_t (&buffer)[N], const std::wstring& text) {
    // Example: a 200-character summary copied into the 128-element szTip keeps 127 characters plus
    // the terminator.
    const size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, buffer);
    buffer[length] = L'\0';
}

NOTIFYICONDATAW iconData(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    return data;
}

}  // namespace

Win32ShellNotices::Win32ShellNotices(HWND iconOwner, UINT iconMessage)
    : owner(iconOwner), message(iconMessage) {}

Win32ShellNotices::~Win32ShellNotices() {
    removeIcon();
    if (taskbar != nullptr) {
        taskbar->Release();
    }
}

void Win32ShellNotices::showProgress(HWND window, std::optional<double> fraction) {
    if (!taskbarTried) {
        taskbarTried = true;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&taskbar))) ||
            FAILED(taskbar->HrInit())) {
            // HrInit can fail after creation has succeeded, so an object that exists is released
            // here before the pointer is cleared.
            if (taskbar != nullptr) {
                taskbar->Release();
            }
            taskbar = nullptr;
        }
    }
    // Without a taskbar object or a window, progress is silently skipped.
    if (taskbar == nullptr || window == nullptr) {
        return;
    }
    if (!fraction) {
        taskbar->SetProgressState(window, TBPF_NOPROGRESS);
        return;
    }
    // Example: 0.4567 becomes 456 of 1000 steps; 1.3 is clamped to 1000, and -0.2 to 0.
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    taskbar->SetProgressState(window, TBPF_NORMAL);
    taskbar->SetProgressValue(window, static_cast<ULONGLONG>(clamped * kProgressSteps),
                              kProgressSteps);
}

void Win32ShellNotices::notify(const std::wstring& summary, const std::wstring& body) {
    NOTIFYICONDATAW data = iconData(owner);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
    data.uCallbackMessage = message;
    // The program's own icon when its resources have one, else the shell's.
    data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (data.hIcon == nullptr) {
        data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    }
    copyInto(data.szTip, summary);
    copyInto(data.szInfoTitle, summary);
    copyInto(data.szInfo, body);
    data.dwInfoFlags = NIIF_INFO;
    if (!iconShown) {
        // The balloon appears with the add itself. If the add fails, iconShown stays false, so the
        // next call tries to add again.
        iconShown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (!iconShown) {
            return;
        }
        // NIM_SETVERSION comes after a successful add; it makes the callback message carry the
        // event in LOWORD(lParam).
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        return;
    }
    // With the icon already present, a modify replaces the tip and balloon texts.
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32ShellNotices::removeIcon() {
    if (!iconShown) {
        return;
    }
    NOTIFYICONDATAW data = iconData(owner);
    Shell_NotifyIconW(NIM_DELETE, &data);
    // Cleared even if the delete fails, so a later notify adds the icon again.
    iconShown = false;
}
