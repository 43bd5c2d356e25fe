// The program's one modal window: the download controller. The application
// object runs it once and the program ends when it returns.
#pragma once

#include <string>
#include <vector>

#include "platform/ui_thread.h"
#include "platform/window_system.h"

// Runs the controller window modally on this machine's drives, file systems,
// shell and shutdown, with the script window of the program folder's package
// as the user's window when it loads, and returns once it has ended: closed by the user, or
// ended by a failed start-up after its message boxes. `arguments` are the
// launcher's own command-line arguments, which go to the setup program. The
// settings record must exist, and `windows` must be the desktop (the script
// window and its message boxes go there). UI thread.
// Returns the process's exit status (CKestrowDlg::ExitStatus).
int RunControllerWindow(UiThread& ui, WindowSystem& windows,
                        const std::vector<std::wstring>& arguments);
