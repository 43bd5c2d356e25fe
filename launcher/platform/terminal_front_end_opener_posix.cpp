/*
 * Always builds the terminal front-end here; whyNot is left untouched.
 */
#include "platform/terminal_front_end.h"
#include "platform/terminal_front_end_opener.h"

std::unique_ptr<FrontEnd> openTerminalFrontEnd(UiThread& ui, std::string& /*whyNot*/) {
    return std::make_unique<TerminalFrontEnd>(ui);
}
