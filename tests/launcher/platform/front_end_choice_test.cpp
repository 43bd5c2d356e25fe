#include <gtest/gtest.h>

#include <vector>

#include "platform/front_end_factory.h"

namespace {

TEST(FrontEndChoice, VariableWinsElseTheTerminalWhenThereIsOne) {
    struct Case {
        const char* variable;
        bool terminals;
        std::optional<FrontEndKind> chosen;
    };
    const std::vector<Case> cases = {
        {nullptr, true, FrontEndKind::Terminal},
        {nullptr, false, FrontEndKind::Lines},
        {"", true, FrontEndKind::Terminal},
        {"lines", true, FrontEndKind::Lines},
        {"terminal", false, FrontEndKind::Terminal},
        {"Terminal", true, std::nullopt},
        {"gui", true, std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(chooseFrontEnd(test.variable, test.terminals), test.chosen)
            << (test.variable ? test.variable : "(unset)") << " " << test.terminals;
    }
}

}  // namespace
