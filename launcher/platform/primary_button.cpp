#include "platform/primary_button.h"

#include <algorithm>

Control* primaryButton(const Window& window) {
    const auto& controls = window.controls();
    const bool marked = std::any_of(controls.begin(), controls.end(),
                                    [](const auto& control) { return control->primary(); });
    for (const auto& control : controls) {
        const bool candidate =
            marked ? control->primary() : control->kind() == ControlKind::PushButton;
        if (candidate && control->visible() && control->enabled()) {
            return control.get();
        }
    }
    return nullptr;
}
