/*
 * Tests primaryButton and nextPressable on windows built from a read-only field, a check box and
 * push buttons. Each case of the first test builds the same five controls, with start marked
 * primary and setup primary but hidden, and then applies its own change. The second test walks the
 * focus past a control that became unusable.
 */
#include "platform/primary_button.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(PrimaryButton, TheFirstUsablePrimaryElseTheFirstUsableButtonNeverAField) {
    struct Case {
        const char* what;
        std::function<void(Window&)> arrange;
        const char* expected;  // nullptr: none
    };
    // While any button is marked primary, only usable primaries count: with start disabled and
    // setup hidden the result is none, though browse is usable. Without marks the first usable
    // push button wins, and neither the field nor the check box is ever chosen.
    const std::vector<Case> cases = {
        {"Download is primary", [](Window&) {}, "start"},
        {"Download hidden: Install in its place",
         [](Window& w) {
             w.control("start")->setVisible(false);
             w.control("setup")->setVisible(true);
         },
         "setup"},
        {"every primary disabled: none, the focus stays",
         [](Window& w) { w.control("start")->setEnabled(false); }, nullptr},
        {"no marks (an older skin): the first usable button",
         [](Window& w) {
             w.control("start")->setPrimary(false);
             w.control("setup")->setPrimary(false);
         },
         "browse"},
        {"no marks and no usable button: none",
         [](Window& w) {
             for (const char* name : {"start", "setup"}) w.control(name)->setPrimary(false);
             for (const char* name : {"browse", "start"}) w.control(name)->setEnabled(false);
         },
         nullptr},
    };
    // Every case gets a fresh window, so no case's changes carry over into the next.
    for (const Case& c : cases) {
        Window window;
        window.addControl(ControlKind::ReadOnlyEdit, 1, "folder", L"/tmp");
        window.addControl(ControlKind::CheckBox, 2, "shutdown", L"Shut down");
        window.addControl(ControlKind::PushButton, 3, "browse", L"Browse");
        window.addControl(ControlKind::PushButton, 4, "start", L"Download").setPrimary(true);
        Control& setup = window.addControl(ControlKind::PushButton, 5, "setup", L"Install");
        setup.setPrimary(true);
        setup.setVisible(false);
        c.arrange(window);
        const Control* found = primaryButton(window);
        // nullptr is turned into "none" on both sides, so a mismatch prints readable names.
        EXPECT_EQ(found == nullptr ? std::string("none") : found->name(),
                  c.expected == nullptr ? std::string("none") : c.expected)
            << c.what;
    }
}

TEST(PrimaryButton, TheFocusOfAControlThatWentMovesToTheNextUsableOneWrappingRound) {
    Window window;
    Control& folder = window.addControl(ControlKind::ReadOnlyEdit, 1, "folder", L"/tmp");
    Control& shutdown = window.addControl(ControlKind::CheckBox, 2, "shutdown", L"Shut down");
    Control& start = window.addControl(ControlKind::PushButton, 3, "start", L"Download");
    Control& setup = window.addControl(ControlKind::PushButton, 4, "setup", L"Install");
    Control& stop = window.addControl(ControlKind::PushButton, 5, "stop", L"Stop");
    // Hidden and disabled controls are both skipped, and the read-only field is never a target.
    setup.setVisible(false);
    start.setEnabled(false);
    // Install is hidden: Stop.
    EXPECT_EQ(nextPressable(window, start), &stop);
    // Past the end, round to the first; the field is never one.
    EXPECT_EQ(nextPressable(window, stop), &shutdown);
    // With start also disabled and setup hidden, no control is pressable, so the search fails from
    // any starting control, including the field.
    shutdown.setEnabled(false);
    stop.setEnabled(false);
    EXPECT_EQ(nextPressable(window, stop), nullptr);
    EXPECT_EQ(nextPressable(window, folder), nullptr);
}

}  // namespace
