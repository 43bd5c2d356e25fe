// What the Windows shell shows of the launcher besides its window: the
// download's progress on the window's taskbar button (ITaskbarList3) and a
// notification balloon from an icon in the notification area
// (Shell_NotifyIconW). Both are optional: where the shell lacks one, it is
// skipped without a word. Internal to the Win32 front-end; UI thread, with COM
// initialised on it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

struct ITaskbarList3;

class Win32ShellNotices {
  public:
    // `iconOwner` receives `iconMessage` when the user clicks the balloon or
    // the icon (NOTIFYICON_VERSION_4: the event in LOWORD(lParam)); it must
    // outlive this object.
    Win32ShellNotices(HWND iconOwner, UINT iconMessage);
    // Removes the icon.
    ~Win32ShellNotices();
    Win32ShellNotices(const Win32ShellNotices&) = delete;
    Win32ShellNotices& operator=(const Win32ShellNotices&) = delete;

    // `fraction` 0 to 1 on `window`'s taskbar button; nothing removes it.
    void showProgress(HWND window, std::optional<double> fraction);
    // Shows a balloon with the program's icon; a later one replaces it.
    void notify(const std::wstring& summary, const std::wstring& body);
    // The icon and its balloon go, once the user has seen them.
    void removeIcon();

  private:
    HWND owner;
    UINT message;
    bool iconShown = false;
    ITaskbarList3* taskbar = nullptr;
    bool taskbarTried = false;
};
