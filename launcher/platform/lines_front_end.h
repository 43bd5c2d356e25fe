// The lines front-end, for scripts, tests and machines without a screen: every
// change of the user's window is one output line "<control> <property> <value>",
// and input lines click controls, ask to close and answer the folder dialog.
// The protocol is described in the README ("Lines protocol").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/front_end.h"
#include "platform/line_channel.h"
#include "platform/signal_watch.h"
#include "platform/ui_event_source.h"
#include "platform/ui_thread.h"

class LinesFrontEnd : public FrontEnd, public UiEventSource {
  public:
    // Reads input lines from `inputFd` and writes output lines to `outputFd`
    // (both stay the caller's). With `closeOnSignals`, interrupt and terminate
    // signals ask the user's window to close. Registers with the UI thread's
    // loop until destroyed. UI thread.
    LinesFrontEnd(UiThread& ui, int inputFd, int outputFd, bool closeOnSignals);
    ~LinesFrontEnd() override;

    void userWindowChanged(Window* window, bool onScreen) override;
    void userWindowUpdated(const WindowChange& change) override;
    void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) override;
    void beginFolderDialog(const std::wstring& title, FolderAnswer answered) override;
    void endOverlay() override;
    // Prints "window front": a second start asked for the user's window.
    void bringForward() override;

    int descriptor() const override;
    void readAvailable() override;
    bool dispatchNext() override;

  private:
    void handleLine(const std::string& line);
    void click(const std::string& line, const std::string& target);
    // A close request from outside: cancels an open folder question first.
    void askToClose();
    bool folderQuestionOpen() const;
    void answerFolder(std::optional<std::filesystem::path> folder);
    void printProperty(const WindowChange& change);
    void printControl(const Control& control);
    void print(const std::string& subject, const std::string& property, const std::string& value);

    UiThread& ui;
    LineChannel channel;
    std::unique_ptr<SignalWatch> signals;
    Window* window = nullptr;
    bool shown = false;
    // One entry per open overlay; the folder answer is empty once given and for
    // message boxes, which are acknowledged as soon as they are printed.
    std::vector<FolderAnswer> overlays;
    bool endOfInputHandled = false;
};
