#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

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
    const wchar_t outside[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                               static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)};
    for (wchar_t c : outside) {
        const std::wstring text = std::wstring(L"a") + c + L"b";
        EXPECT_EQ(toUtf8(text), "a" + replacement + "b") << static_cast<long>(c);
    }
}

}  // namespace
