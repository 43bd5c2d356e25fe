// Ties the UI thread to a front-end: opens and closes window models, runs a
// window modally, and runs the modal message box and folder dialog. It decides
// which open window is the user's window: the newest one that is on screen.
// Every member is for the UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/front_end.h"
#include "platform/ui_thread.h"
#include "platform/window.h"

class WindowSystem {
  public:
    // Both must outlive the window system.
    WindowSystem(UiThread& ui, FrontEnd& frontEnd);
    // Forgets every window still open, and tells the front-end so.
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    // Shows a window without waiting for it (the script window). The window
    // must stay alive until closed here.
    void open(Window& window);
    void close(Window& window);
    // Makes an open window the newest, so that it is the user's window when it
    // is on screen. Nothing for a window that is not open.
    void raise(Window& window);

    // Shows the window, calls `onShown`, then runs the UI thread's loop until the
    // window ends (Window::end) or a quit is requested; closes the window again.
    // Returns the end code, or nothing when a quit ended it. Handed-over work is
    // accepted from the start of the outermost modal run; when it returns, work
    // still queued is dropped and later hand-overs are refused, so threads that
    // send to a window that is gone return at once.
    std::optional<int> runModal(Window& window, const std::function<void()>& onShown = {});

    // Shows a message box and returns when it was acknowledged (or a quit was
    // requested). Handed-over work keeps running meanwhile.
    void messageBox(const std::wstring& text, const std::wstring& caption, MessageBoxIcon icon);
    // Asks for a folder; nothing when cancelled (or when a quit was requested).
    // Handed-over work keeps running meanwhile.
    std::optional<std::filesystem::path> browseForFolder(const std::wstring& title);

    // The front-end's screen: size, work area and pointer position.
    ScreenMetrics screen() const { return frontEnd.screen(); }

    // Puts the user's window in front of other programs' windows, where the
    // front-end can (FrontEnd::bringForward).
    void bringForward() { frontEnd.bringForward(); }
    // FrontEnd::notify and FrontEnd::showTaskbarProgress.
    void notify(const std::wstring& summary, const std::wstring& body) {
        frontEnd.notify(summary, body);
    }
    void showTaskbarProgress(std::optional<double> fraction) {
        frontEnd.showTaskbarProgress(fraction);
    }
    // The front-end's keys for captions without a Latin letter
    // (FrontEnd::setCaptionKeyHints).
    void setCaptionKeyHints(CaptionKeyHints hints) {
        frontEnd.setCaptionKeyHints(std::move(hints));
    }

  private:
    void windowChanged(Window& window, const WindowChange& change);
    // Picks the user's window again and tells the front-end when it changed;
    // true when it did.
    bool chooseUserWindow();

    UiThread& ui;
    FrontEnd& frontEnd;
    std::vector<Window*> openWindows;   // oldest first
    std::vector<Window*> modalWindows;  // outermost first
    Window* userWindow = nullptr;
    bool userWindowOnScreen = false;
};
