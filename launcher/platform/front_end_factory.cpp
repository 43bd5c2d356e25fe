#include "platform/front_end_factory.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/lines_front_end.h"
#include "platform/terminal_device.h"
#include "platform/terminal_front_end.h"

std::optional<FrontEndKind> chooseFrontEnd(const char* kestrowUi, bool streamsAreTerminals) {
    const std::string_view value = kestrowUi == nullptr ? "" : kestrowUi;
    if (value.empty()) {
        return streamsAreTerminals ? FrontEndKind::Terminal : FrontEndKind::Lines;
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
    const auto kind = chooseFrontEnd(value, standardStreamsAreTerminals());
    if (!kind) {
        throw std::runtime_error(std::string("KESTROW_UI must be terminal or lines, not ") + value);
    }
    if (*kind == FrontEndKind::Terminal) {
        return std::make_unique<TerminalFrontEnd>(ui);
    }
    return std::make_unique<LinesFrontEnd>(ui, fileno(stdin), fileno(stdout), true);
}
