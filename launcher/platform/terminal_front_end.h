// The terminal front-end: draws the user's window with ncurses in the terminal of
// standard input and output, and turns keys into focus moves, clicks and close
// requests. Message boxes and the folder dialog are modal overlays. Tab and the
// arrow keys move the focus, Enter and Space press the focused control, each
// push button and check box has an accelerator key, and q, Esc, Ctrl+C and the
// terminate signal ask to close (or close the topmost overlay).
#pragma once

#include <memory>

#include "platform/front_end.h"
#include "platform/ui_event_source.h"
#include "platform/ui_thread.h"

class TerminalFrontEnd : public FrontEnd, public UiEventSource {
  public:
    // Takes over the terminal and registers with the UI thread's loop. Throws
    // std::runtime_error when the terminal cannot be used. UI thread.
    explicit TerminalFrontEnd(UiThread& ui);
    // Gives the terminal back as it was.
    ~TerminalFrontEnd() override;

    void userWindowChanged(Window* window, bool onScreen) override;
    void userWindowUpdated(const WindowChange& change) override;
    void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) override;
    void beginFolderDialog(const std::wstring& title, FolderAnswer answered) override;
    void endOverlay() override;
    // The terminal's size at 8 units per column and 16 per row; the work area
    // leaves out the bottom line (the key help), and the pointer, which a
    // terminal does not have, is in the middle.
    ScreenMetrics screen() const override;

    int descriptor() const override;
    void readAvailable() override;
    bool dispatchNext() override;
    void beforeWait() override;

  private:
    struct State;
    std::unique_ptr<State> state;
};
