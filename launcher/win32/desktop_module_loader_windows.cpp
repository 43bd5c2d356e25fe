// On Windows the desktop front-end is the Win32 one, linked into the program:
// every Windows desktop has what it needs, so there is no module to load.
#include <windows.h>

#include "platform/desktop_module_loader.h"
#include "win32/win32_front_end.h"

namespace {

// False for a window station that no user sees (a service's).
bool desktopVisible() {
    USEROBJECTFLAGS flags{};
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   nullptr)) {
        return true;  // not known: let the window try
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

std::unique_ptr<FrontEnd> openDesktopFrontEnd(UiThread& ui, bool /*platformCounts*/,
                                              std::string& whyNot) {
    if (!desktopVisible()) {
        whyNot = "this process runs on a window station that no user sees (a service's)";
        return nullptr;
    }
    return std::make_unique<Win32FrontEnd>(ui);
}
