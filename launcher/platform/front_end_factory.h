// Picks and builds the front-end: KESTROW_UI=terminal or KESTROW_UI=lines, and
// without it the terminal when standard input and output both are terminals,
// else lines.
#pragma once

#include <memory>
#include <optional>

#include "platform/front_end.h"
#include "platform/ui_thread.h"

enum class FrontEndKind { Terminal, Lines };

// `kestrowUi` is the variable's value, nullptr or empty when unset. Nothing for
// a value that names no front-end. Any thread.
std::optional<FrontEndKind> chooseFrontEnd(const char* kestrowUi, bool streamsAreTerminals);

// The front-end chosen from the environment, on standard input and output,
// with interrupt and terminate signals asking to close. Throws
// std::runtime_error for an unknown KESTROW_UI value or a terminal that cannot
// be used. UI thread.
std::unique_ptr<FrontEnd> makeFrontEnd(UiThread& ui);
