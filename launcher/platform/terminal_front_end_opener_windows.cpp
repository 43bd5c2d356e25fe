/*
 * Offers no terminal front-end: returns nullptr, with whyNot pointing to the lines front-end.
 */
#include "platform/terminal_front_end_opener.h"

std::unique_ptr<FrontEnd> openTerminalFrontEnd(UiThread& /*ui*/, std::string& whyNot) {
    whyNot = "the terminal front-end is not built for Windows (it needs curses); "
             "KESTROW_UI=lines serves the console";
    return nullptr;
}
