// What the window system asks of a front-end: show the user's window and its
// changes, and run the modal overlays (message box, folder dialog). The front-end
// turns the user's keys or input lines into clicks and close requests on the
// windows it was given. Every member is called on the UI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/accelerator_keys.h"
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

    // Puts the user's window in front of other programs' windows, with the
    // input focus, where the desktop lets a program do that (a second start
    // of the launcher asks for it). Front-ends without other programs' windows
    // have nothing to do.
    virtual void bringForward() {}

    // The package is ready: a desktop notification says so when the user's
    // window is not the active one, and activating it brings the window
    // forward. Front-ends without desktop notifications show nothing more.
    virtual void notify(const std::wstring& /*summary*/, const std::wstring& /*body*/) {}
    // The download's progress from 0 to 1 on the launcher's taskbar entry,
    // where the desktop shows one; nothing hides it.
    virtual void showTaskbarProgress(std::optional<double> /*fraction*/) {}
    // The id of the launcher's desktop entry (ID of ID.desktop), by which the
    // desktop finds its taskbar entry. Set before the windows are opened.
    virtual void setDesktopEntry(const std::string& /*id*/) {}

    // Captions without a Latin letter take their keys from these counterparts
    // (see chooseAccelerators); set before the windows are opened.
    void setCaptionKeyHints(CaptionKeyHints hints) { keyHints = std::move(hints); }
    const CaptionKeyHints& captionKeyHints() const { return keyHints; }

  private:
    CaptionKeyHints keyHints;
};
