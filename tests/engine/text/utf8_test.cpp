#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using norv::text::fromUtf8;
using norv::text::toUtf8;

struct Encoded {
    const char* label;
    std::wstring wide;
    std::string utf8;
};

TEST(Utf8, WellFormedTextConvertsBothWays) {
    const Encoded cases[] = {
        {"empty", L"", ""},
        {"ascii", L"config.xml", "config.xml"},
        {"two-byte", L"zo\u00EB", "zo\xC3\xAB"},
        {"three-byte", L"\u20AC5",
         "\xE2\x82\xAC"
         "5"},
        {"four-byte", L"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {"embedded nul", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Encoded& c : cases) {
        EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.label;
        EXPECT_EQ(fromUtf8(c.utf8), c.wide) << c.label;
    }
}

TEST(Utf8, IllFormedUtf8BecomesReplacementCharacters) {
    const struct {
        const char* label;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"stray continuation byte",
         "a\x80"
         "b",
         L"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"cut short at the end", "ab\xE2\x82", L"ab\uFFFD\uFFFD"},
        {"encoded surrogate",
         "\xED\xA0\x80"
         "z",
         L"\uFFFD\uFFFD\uFFFDz"},
        {"past U+10FFFF",
         "\xF4\x90\x80\x80"
         "z",
         L"\uFFFD\uFFFD\uFFFD\uFFFDz"},
    };
    for (const auto& c : cases) EXPECT_EQ(fromUtf8(c.utf8), c.wide) << c.label;
}

TEST(Utf8, WideCharactersOutsideUnicodeBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    std::vector<wchar_t> outside = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF)};
    // Only a 32-bit wchar_t can hold values past U+10FFFF at all.
    if constexpr (sizeof(wchar_t) == 4)
        outside.insert(outside.end(), {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)});
    for (wchar_t c : outside) {
        const std::wstring text = std::wstring(L"a") + c + L"b";
        EXPECT_EQ(toUtf8(text), "a" + replacement + "b") << static_cast<long>(c);
    }
}

// Where wchar_t holds UTF-16 units, characters beyond U+FFFF are surrogate
// pairs, and a half of a pair (from a file name the system allowed) must
// neither swallow its neighbour nor pass as text.
TEST(Utf8, SurrogatesPairUpOrBecomeReplacementCharacters) {
    const std::string clef = "\xF0\x9D\x84\x9E";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::wstring bothBeyond = std::wstring(L"\U0001D11E") + L"x" + L"\U0001F600";
    EXPECT_EQ(toUtf8(bothBeyond), clef + "x" + emoji);
    EXPECT_EQ(fromUtf8(clef + "x" + emoji), bothBeyond);
    EXPECT_EQ(fromUtf8(toUtf8(L"\U0010FFFF")), L"\U0010FFFF");
    if constexpr (sizeof(wchar_t) != 2)
        GTEST_SKIP() << "wchar_t is UTF-32 here: no surrogate pairs";

    const std::string replacement = "\xEF\xBF\xBD";
    const wchar_t high = static_cast<wchar_t>(0xD834);
    const wchar_t low = static_cast<wchar_t>(0xDD1E);
    EXPECT_EQ(bothBeyond.size(), 5u);
    const struct {
        const char* label;
        std::wstring wide;
        std::string utf8;
    } lone[] = {
        {"high at the end", std::wstring(L"a") + high, "a" + replacement},
        {"high before a letter", std::wstring(L"a") + high + L"b", "a" + replacement + "b"},
        {"low alone", std::wstring(L"a") + low + L"b", "a" + replacement + "b"},
        {"pair reversed", std::wstring(1, low) + high, replacement + replacement},
        {"two highs then low", std::wstring(1, high) + high + low, replacement + clef},
    };
    for (const auto& c : lone) EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.label;
}

}  // namespace
