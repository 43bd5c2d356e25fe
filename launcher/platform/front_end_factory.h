// Picks and builds the front-end: KESTROW_UI=desktop, terminal or lines; without
// it the desktop when a display is reachable, else the terminal when standard
// input and output both are terminals, else lines.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/front_end.h"
#include "platform/ui_thread.h"

enum class FrontEndKind { Desktop, Terminal, Lines };

// `kestrowUi` is the variable's value, nullptr or empty when unset. Nothing for
// a value that names no front-end. `displayReachable` is asked only when the
// answer matters. Any thread.
std::optional<FrontEndKind> chooseFrontEnd(const char* kestrowUi, bool streamsAreTerminals,
                                           const std::function<bool()>& displayReachable);

// The front-end chosen from the environment, on standard input and output (or
// the display), with interrupt and terminate signals asking to close. Throws
// std::runtime_error for an unknown KESTROW_UI value, a terminal that cannot be
// used, KESTROW_UI=terminal where the build has no terminal front-end (Windows:
// chosen by itself, the terminal then gives way to lines), or
// KESTROW_UI=desktop without a display or without the desktop front-end (on
// Linux its module, see desktop_module.h; on Windows the Win32 one). UI
// thread, before the program starts threads of its own (finding a display
// forks).
std::unique_ptr<FrontEnd> makeFrontEnd(UiThread& ui);
