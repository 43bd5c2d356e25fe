// What the window system asks of a front-end: show the user's window and its
// changes, and run the modal overlays (message box, folder dialog). The front-end
// turns the user's keys or input lines into clicks and close requests on the
// windows it was given. Every member is called on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/window.h"

enum class MessageBoxIcon { None, Warning };

// A message box with a single OK button.
struct MessageBoxText {
    std::wstring text;
    std::wstring caption;
    MessageBoxIcon icon = MessageBoxIcon::None;
};

using FolderAnswer = std::function<void(std::optional<std::filesystem::path>)>;

// What the user's screen looks like, in window units (a window's bounds are in
// the same units, roughly pixels): its size, the work area that is left for
// windows, and where the pointer is.
struct ScreenMetrics {
    int width = 0;
    int height = 0;
    WindowBounds workArea;
    int pointerX = 0;
    int pointerY = 0;
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // The window the user works with changed. `window` is nullptr when no window
    // is open. `onScreen` false: the window is off screen and not drawn, but a
    // close request from the user still goes to it.
    virtual void userWindowChanged(Window* window, bool onScreen) = 0;
    // A property of the user's window changed while it is on screen.
    virtual void userWindowUpdated(const WindowChange& change) = 0;

    // Opens a message box on top of everything else. `acknowledged` is called
    // once, when the user (or the front-end itself) has acknowledged it; it may
    // be called before this returns.
    virtual void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) = 0;
    // Opens the folder dialog. `answered` is called once, with an existing
    // folder as an absolute path, or with nothing when the user cancelled.
    virtual void beginFolderDialog(const std::wstring& title, FolderAnswer answered) = 0;
    // Removes the topmost overlay, answered or not: its modal loop has ended.
    virtual void endOverlay() = 0;

    // The screen the front-end draws on. A front-end without one (lines) has a
    // fixed screen of kDefaultScreenWidth by kDefaultScreenHeight, all of it
    // work area, with the pointer in its middle.
    static constexpr int kDefaultScreenWidth = 1024;
    static constexpr int kDefaultScreenHeight = 768;
    virtual ScreenMetrics screen() const;
};
