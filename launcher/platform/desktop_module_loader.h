// Opens the desktop front-end from its module in the program folder.
#pragma once

#include <memory>
#include <string>

#include "platform/front_end.h"
#include "platform/ui_thread.h"

// The desktop front-end, or nullptr with `whyNot` saying why: the module is
// missing or cannot be loaded (a library it needs is not installed), or no
// display can be opened (`platformCounts`: a platform that QT_QPA_PLATFORM
// names counts as a display). The module stays loaded for the rest of the
// process. UI thread, before the program starts threads of its own.
std::unique_ptr<FrontEnd> openDesktopFrontEnd(UiThread& ui, bool platformCounts,
                                              std::string& whyNot);
