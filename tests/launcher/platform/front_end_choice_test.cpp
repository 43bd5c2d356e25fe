/*
 * Tests chooseFrontEnd against a table. A non-empty value picks a front-end by its exact lowercase
 * name without asking about the display, and any other value gives none. An unset or empty value
 * means Desktop when the display is reachable, else Terminal when there are terminals, else Lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/front_end_factory.h"

namespace {

TEST(FrontEndChoice, VariableWinsElseTheDesktopWhenReachableElseTheTerminalWhenThereIsOne) {
    struct Case {
        const char* variable;
        bool terminals;
        bool display;
        std::optional<FrontEndKind> chosen;
        // Whether the display probe must be called, which happens only when no value decides.
        bool displayAsked;
    };
    const std::vector<Case> cases = {
        {nullptr, true, false, FrontEndKind::Terminal, true},
        {nullptr, false, false, FrontEndKind::Lines, true},
        {nullptr, true, true, FrontEndKind::Desktop, true},
        {nullptr, false, true, FrontEndKind::Desktop, true},
        {"", true, false, FrontEndKind::Terminal, true},
        {"", false, true, FrontEndKind::Desktop, true},
        {"lines", true, true, FrontEndKind::Lines, false},
        {"terminal", false, true, FrontEndKind::Terminal, false},
        // Whether the display is there is the factory's error to report.
        {"desktop", true, false, FrontEndKind::Desktop, false},
        {"Terminal", true, true, std::nullopt, false},
        {"gui", true, true, std::nullopt, false},
    };
    for (const Case& test : cases) {
        bool asked = false;
        // The probe records that it was called, so each case can check the display is asked only
        // when needed.
        const auto display = [&] {
            asked = true;
            return test.display;
        };
        EXPECT_EQ(chooseFrontEnd(test.variable, test.terminals, display), test.chosen)
            << (test.variable ? test.variable : "(unset)") << " " << test.terminals << " "
            << test.display;
        EXPECT_EQ(asked, test.displayAsked) << (test.variable ? test.variable : "(unset)");
    }
}

}  // namespace
