/*
 * Picks where the keyboard focus lands: the primary button when a window appears, and the next
 * pressable control after one that can no longer take focus. Both walk the window's controls in
 * their stored order.
 */
#include "platform/primary_button.h"

#include <algorithm>

Control* primaryButton(const Window& window) {
    const auto& controls = window.controls();
    // A primary mark on any control, even a hidden or disabled one, limits the search to primary
    // controls, so a hidden sole primary gives nullptr rather than a push button.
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

Control* nextPressable(const Window& window, const Control& gone) {
    const auto& controls = window.controls();
    const auto at = std::find_if(controls.begin(), controls.end(),
                                 [&](const auto& control) { return control.get() == &gone; });
    if (at == controls.end()) {
        return nullptr;
    }
    const size_t start = static_cast<size_t>(at - controls.begin());
    // Starting at 1 and stopping before size() skips `gone` itself: with 4 controls and `gone` at
    // index 2, the tries are 3, 0 and 1.
    for (size_t step = 1; step < controls.size(); ++step) {
        Control* candidate = controls[(start + step) % controls.size()].get();
        if (candidate->pressable() && candidate->visible() && candidate->enabled()) {
            return candidate;
        }
    }
    return nullptr;
}
