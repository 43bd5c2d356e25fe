#include "text/case_insensitive.h"

#include <gtest/gtest.h>

namespace norv::text {
namespace {

TEST(CaseInsensitive, FoldsEveryScriptNotOnlyAscii) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    };
    const Case cases[] = {
        {L"/DL/Pkg.RAR", L"/dl/pkg.rar", true},
        {L"ÉTÉ", L"été", true},
        {L"ПАКЕТ", L"пакет", true},
        {L"ΣΟΦΊΑ", L"σοφία", true},
        {L"", L"", true},
        {L"pkg", L"pkg.", false},
        {L"e", L"é", false},
        {L"STRASSE", L"straße", false},  // simple mapping only: no length change
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << L" / " << c.b;
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal);
        EXPECT_EQ(compareIgnoringCase(c.a, c.b) == 0, c.equal) << c.a << L" / " << c.b;
    }
}

// An order for case-blind maps: the case of a letter never decides it, and a
// text comes before its continuations.
TEST(CaseInsensitive, OrdersAsTheLowerCaseTexts) {
    EXPECT_LT(compareIgnoringCase(L"apple", L"BANANA"), 0);
    EXPECT_GT(compareIgnoringCase(L"BANANA", L"apple"), 0);
    EXPECT_LT(compareIgnoringCase(L"Setup", L"setup.exe"), 0);
    EXPECT_GT(compareIgnoringCase(L"ÉTÉS", L"été"), 0);
}

}  // namespace
}  // namespace norv::text
