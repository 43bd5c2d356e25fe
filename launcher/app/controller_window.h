// The program's one modal window: the download controller. The application
// object runs it once and the program ends when it returns.
#pragma once

#include "platform/ui_thread.h"
#include "platform/window_system.h"

// Runs the controller window modally and returns once it has ended: closed
// by the user, or ended by a failed start-up after its message box. The
// settings record must exist. UI thread.
void RunControllerWindow(UiThread& ui, WindowSystem& windows);
