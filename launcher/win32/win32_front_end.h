// The Win32 front-end: draws the user's window as a dialog of standard Win32
// controls (see Win32WindowView), runs message boxes and the folder chooser
// as the system's own (on a thread of their own, see Win32Overlay), shows the
// download's progress on the taskbar button and the ready package in a
// notification balloon. The window's close button, Alt+F4 and Esc ask to
// close. What the user does is queued and handled one item at a time by the
// UI thread's loop, never inside a window procedure, so modal loops nest
// exactly as in the other front-ends. While the UI thread waits, the Win32
// message queue does the waiting (Win32UiBlocker): an idle window costs no
// CPU. Windows only.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/front_end.h"
#include "platform/ui_event_source.h"
#include "platform/ui_thread.h"

class Win32WindowView;

class Win32FrontEnd : public FrontEnd, public UiEventSource {
  public:
    // Initialises COM and the common controls on this thread and registers
    // with the UI thread's loop. Throws std::runtime_error when Windows
    // refuses the front-end's hidden window. UI thread.
    explicit Win32FrontEnd(UiThread& ui);
    ~Win32FrontEnd() override;

    void userWindowChanged(Window* window, bool onScreen) override;
    void userWindowUpdated(const WindowChange& change) override;
    void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) override;
    void beginFolderDialog(const std::wstring& title, FolderAnswer answered) override;
    void endOverlay() override;
    // The primary monitor in window units (pixels at 96 DPI): its size, its
    // work area (without the taskbar) and the pointer.
    ScreenMetrics screen() const override;
    // Restores the shown window if minimised and makes it the foreground
    // window, where Windows lets this process do so.
    void bringForward() override;
    // A balloon only while the shown window is not the foreground window;
    // clicking it brings the window forward.
    void notify(const std::wstring& summary, const std::wstring& body) override;
    void showTaskbarProgress(std::optional<double> fraction) override;

    int descriptor() const override { return -1; }
    void readAvailable() override {}
    bool dispatchNext() override;
    // Shows the user's window, when it should be, before the loop blocks.
    void beforeWait() override;

    // The view of the user's window while it is to be shown (it is mapped
    // before the loop next waits), else nullptr; for tests that drive it.
    Win32WindowView* shownView() const;
    // The open message box's or folder chooser's window, once it exists; for
    // tests.
    HWND overlayWindow() const;

  private:
    struct State;
    std::unique_ptr<State> state;
};
