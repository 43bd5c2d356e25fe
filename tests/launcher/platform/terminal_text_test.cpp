/*
 * Tests the terminal text helpers that measure wide strings in terminal cells, cut them to a width
 * and wrap them into lines. The fixture switches LC_CTYPE to C.UTF-8 for each test and restores
 * the earlier locale afterwards, because the widths depend on it.
 */
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Widths come from the C library's locale, as in the terminal front-end.
struct TerminalTextTest : ::testing::Test {
    std::string previous;
    void SetUp() override {
        // The result is copied into a std::string because the pointer that setlocale returns may
        // be overwritten by the next setlocale call.
        previous = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous.c_str()); }
};

TEST_F(TerminalTextTest, ChineseTakesTwoCellsAndIsNeverCutInHalf) {
    EXPECT_EQ(displayWidth(L"Start"), 5);
    EXPECT_EQ(displayWidth(L"下载"), 4);
    EXPECT_EQ(displayWidth(L"e\u0301"), 1);  // a combining accent takes no cell
    // Only whole characters are kept: 下载 fills 4 of the 5 cells, and the next character would need
    // 6.
    EXPECT_EQ(fitToWidth(L"下载中", 5), L"下载");
    EXPECT_EQ(fitToWidth(L"a下载", 2), L"a");
    // The tab comes out as a single space.
    EXPECT_EQ(fitToWidth(L"tab\there", 20), L"tab here");
}

TEST_F(TerminalTextTest, WrapBreaksAtLineFeedsThenSpacesThenAnywhere) {
    struct Case {
        std::wstring text;
        int width;
        std::vector<std::wstring> lines;
    };
    const std::vector<Case> cases = {
        {L"one two three", 8, {L"one two", L"three"}},
        {L"first\nsecond", 20, {L"first", L"second"}},
        {L"abcdefgh", 3, {L"abc", L"def", L"gh"}},
        {L"空间不足无法下载", 6, {L"空间不", L"足无法", L"下载"}},
        {L"", 10, {L""}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(wrapToWidth(test.text, test.width), test.lines);
    }
}

}  // namespace
