#include "platform/front_end_factory.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/desktop_module_loader.h"
#include "platform/lines_front_end.h"
#include "platform/terminal_device.h"
#include "platform/terminal_front_end_opener.h"

std::optional<FrontEndKind> chooseFrontEnd(const char* kestrowUi, bool streamsAreTerminals,
                                           const std::function<bool()>& displayReachable) {
    const std::string_view value = kestrowUi == nullptr ? "" : kestrowUi;
    if (value.empty()) {
        if (displayReachable()) {
            return FrontEndKind::Desktop;
        }
        return streamsAreTerminals ? FrontEndKind::Terminal : FrontEndKind::Lines;
    }
    if (value == "desktop") {
        return FrontEndKind::Desktop;
    }
    if (value == "terminal") {
        return FrontEndKind::Terminal;
    }
    if (value == "lines") {
        return FrontEndKind::Lines;
    }
    return std::nullopt;
}

std::unique_ptr<FrontEnd> makeFrontEnd(UiThread& ui) {
    const char* value = std::getenv("KESTROW_UI");
    // Asked for by name, the desktop may also run on a platform that
    // QT_QPA_PLATFORM names (offscreen, say); chosen by itself, only on a real
    // display.
    const bool asked = value != nullptr && std::string_view(value) == "desktop";
    std::unique_ptr<FrontEnd> desktop;
    std::string noDesktop;
    bool tried = false;
    // The display is probed by the module, which also makes the front-end
    // once it has found one.
    auto displayReachable = [&] {
        if (!tried) {
            tried = true;
            desktop = openDesktopFrontEnd(ui, asked, noDesktop);
        }
        return desktop != nullptr;
    };
    const auto kind = chooseFrontEnd(value, standardStreamsAreTerminals(), displayReachable);
    if (!kind) {
        throw std::runtime_error(
            std::string("KESTROW_UI must be desktop, terminal or lines, not ") + value);
    }
    switch (*kind) {
        case FrontEndKind::Desktop:
            if (!displayReachable()) {
                throw std::runtime_error("KESTROW_UI=desktop, but " + noDesktop);
            }
            return desktop;
        case FrontEndKind::Terminal: {
            std::string noTerminal;
            if (auto terminal = openTerminalFrontEnd(ui, noTerminal)) {
                return terminal;
            }
            // Chosen by itself, the terminal gives way to lines where the
            // build has none.
            if (value != nullptr && std::string_view(value) == "terminal") {
                throw std::runtime_error("KESTROW_UI=terminal, but " + noTerminal);
            }
            break;
        }
        case FrontEndKind::Lines:
            break;
    }
    return std::make_unique<LinesFrontEnd>(ui, fileno(stdin), fileno(stdout), true);
}
