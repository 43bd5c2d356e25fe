// The terminal front-end where the build has one: ncurses on Linux. Windows
// builds have no curses library (Debian has none for MinGW); the console is
// the lines front-end's there.
#pragma once

#include <memory>
#include <string>

#include "platform/front_end.h"
#include "platform/ui_thread.h"

// The terminal front-end on standard input and output, or nullptr with
// `whyNot` saying why this build has none. Throws what the front-end's
// constructor throws (a terminal that cannot be used). UI thread.
std::unique_ptr<FrontEnd> openTerminalFrontEnd(UiThread& ui, std::string& whyNot);
