// The application object: prepares the process, runs the one modal controller
// window on the main thread and lets the program end when that window ends.
#pragma once

#include <string>
#include <vector>

class CKestrowApp {
  public:
    // Installs the crash handlers, then reads the settings file into the
    // settings record, so that everything after finds the settings in memory,
    // and hands the values a crash report needs to the crash handling. The
    // record must exist (CreateLauncherSettings). `arguments` are the
    // program's command-line arguments (without its name): the launcher has no
    // options of its own and hands them to the setup program. Main thread,
    // before any other thread starts.
    explicit CKestrowApp(std::vector<std::wstring> arguments);
    CKestrowApp(const CKestrowApp&) = delete;
    CKestrowApp& operator=(const CKestrowApp&) = delete;

    // Makes this thread the UI thread, starts the front-end that KESTROW_UI
    // chooses and runs the controller window modally. Returns false always,
    // once the window has ended: the program then ends, whatever the window's
    // end was. A front-end that cannot start is reported on standard error.
    bool InitInstance();

    // The process's exit status: 0; 1 when the download folder is another
    // launcher's; 2 when no front-end could start.
    int exitCode() const { return status; }

  private:
    std::vector<std::wstring> arguments;
    int status = 0;
};
