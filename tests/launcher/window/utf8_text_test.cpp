/*
 * Checks the conversion between wide strings and UTF-8 in both directions, including a character
 * outside the Basic Multilingual Plane. It also checks that invalid input becomes U+FFFD.
 */
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, ConvertsBothWaysWithoutTheLocale) {
    const std::wstring wide = L"下载 é 𝄞";
    const std::string utf8 = "\xE4\xB8\x8B\xE8\xBD\xBD \xC3\xA9 \xF0\x9D\x84\x9E";
    EXPECT_EQ(utf8FromWide(wide), utf8);
    EXPECT_EQ(wideFromUtf8(utf8), wide);
}

TEST(Utf8Text, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(wideFromUtf8("a\xFF"
                           "b"),
              L"a\uFFFDb");
    // Each of the two leftover bytes becomes its own replacement character.
    EXPECT_EQ(wideFromUtf8("ab\xE4\xB8"), L"ab\uFFFD\uFFFD");  // cut short at the end
    // A lone high surrogate becomes the UTF-8 form of U+FFFD.
    EXPECT_EQ(utf8FromWide(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "a\xEF\xBF\xBD");
}

}  // namespace
