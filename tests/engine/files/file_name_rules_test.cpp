#include "files/file_name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace norv::files {
namespace {

// What every system refuses: names that are no single name in the folder.
TEST(FileNameRules, OneNameInTheFolderAndNothingElse) {
    const struct {
        std::wstring name;
        bool plain;
    } cases[] = {
        {L"setup.exe", true}, {L"\u6570\u636E.bin", true},
        {L"a..b", true},      {L".hidden", true},
        {L"", false},         {L".", false},
        {L"..", false},       {L"a/b", false},
        {L"a\\b", false},     {std::wstring(L"a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name.size();
}

// 255 is the limit on both systems (bytes of UTF-8 on Linux, UTF-16 units on
// Windows; the same for ASCII), less the room a caller keeps for a suffix.
TEST(FileNameRules, TheLengthLimitLeavesRoomForTheSuffix) {
    EXPECT_TRUE(isPlainFileName(std::wstring(255, L'a')));
    EXPECT_FALSE(isPlainFileName(std::wstring(256, L'a')));
    EXPECT_TRUE(isPlainFileName(std::wstring(249, L'a'), 6));
    EXPECT_FALSE(isPlainFileName(std::wstring(250, L'a'), 6));
}

}  // namespace
}  // namespace norv::files
