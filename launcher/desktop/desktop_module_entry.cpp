// The module's one entry point, which the program finds by name.
#include <type_traits>

#include "desktop/desktop_display.h"
#include "desktop/desktop_front_end.h"
#include "platform/desktop_module.h"

extern "C" __attribute__((visibility("default"))) FrontEnd* kestrowOpenDesktopFrontEnd(
    UiThread& ui, bool platformCounts) {
    if (!desktopDisplayReachable(platformCounts)) {
        return nullptr;
    }
    return new DesktopFrontEnd(ui, true);
}

// The program calls the entry point through this type.
static_assert(std::is_same_v<decltype(&kestrowOpenDesktopFrontEnd), OpenDesktopFrontEnd>);
