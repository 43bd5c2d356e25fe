// What the controller shows of a download, in both of its windows: the dialog
// (its controls) and the script window (through the calls into its scripts).
// Each state is set once here and reaches both. UI thread.
#pragma once

#include <string>

#include "platform/window.h"
#include "scriptbridge/script_calls.h"

// The buttons of a download, each in the dialog and in the script window.
enum class DownloadButton { Start, Stop, Setup };

class DownloadView {
  public:
    // Both must outlive the view; `dialog` holds the controller's controls.
    DownloadView(Window& dialog, ScriptCalls& scripts) : dialog(dialog), scripts(scripts) {}

    // The status line of both windows.
    void setStatusLine(const std::wstring& line);
    // The dialog's progress bar (truncated) and the script window's.
    void setProgress(double percent);
    void enable(DownloadButton button, bool enable);
    // The script window's button; the dialog keeps its buttons in place.
    void show(DownloadButton button, bool show);
    // The stage in words and the time left: the script window's (the dialog
    // has no place for them).
    void setStage(const std::wstring& text);
    void setTimeLeft(const std::wstring& text);
    // The title of both windows.
    void setTitle(const std::wstring& title);

  private:
    Control* dialogButton(DownloadButton button) const;
    static const wchar_t* scriptButton(DownloadButton button);

    Window& dialog;
    ScriptCalls& scripts;
};
