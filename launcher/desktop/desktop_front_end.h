// The desktop front-end: draws the user's window as a real top-level window with
// Qt Widgets, every control as its native widget, and runs message boxes and
// the folder dialog as the desktop's modal dialogs. The window's close button,
// Alt+F4, Ctrl+Q and the interrupt and terminate signals ask to close. What the
// user does is queued and handled one item at a time by the UI thread's loop,
// never inside Qt's own event handling, so modal loops nest exactly as in the
// other front-ends. While the UI thread waits, Qt's event dispatcher does the
// waiting: an idle window costs no CPU. Qt is used in this front-end's files
// only.
#pragma once

#include <memory>

#include "platform/front_end.h"
#include "platform/ui_event_source.h"
#include "platform/ui_thread.h"

class QWidget;

class DesktopFrontEnd : public FrontEnd, public UiEventSource {
  public:
    // Makes the Qt application unless one exists already, and registers with
    // the UI thread's loop. The display must be reachable (see
    // desktopDisplayReachable): Qt ends the process when it cannot open it.
    // `closeOnSignals`: interrupt and terminate ask to close. UI thread.
    DesktopFrontEnd(UiThread& ui, bool closeOnSignals);
    ~DesktopFrontEnd() override;

    void userWindowChanged(Window* window, bool onScreen) override;
    void userWindowUpdated(const WindowChange& change) override;
    void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) override;
    void beginFolderDialog(const std::wstring& title, FolderAnswer answered) override;
    void endOverlay() override;
    // The primary screen: its size, its work area and the pointer, in the
    // desktop's logical pixels.
    ScreenMetrics screen() const override;
    // Raises the shown window, un-minimised, and asks the desktop to activate
    // it.
    void bringForward() override;
    // A notification only while the shown window is not the active one.
    void notify(const std::wstring& summary, const std::wstring& body) override;
    void showTaskbarProgress(std::optional<double> fraction) override;
    // Also the application's desktop file name, which Wayland and X desktops
    // match their entry by.
    void setDesktopEntry(const std::string& id) override;

    int descriptor() const override { return -1; }
    void readAvailable() override {}
    bool dispatchNext() override;
    // Shows the user's window, when it should be, before the loop blocks.
    void beforeWait() override;

    // The top-level widget of the user's window while it is to be shown (it is
    // mapped before the loop next waits), else nullptr; for tests that drive
    // the widgets.
    QWidget* shownWindow() const;

  private:
    struct State;
    std::unique_ptr<State> state;
};
