// Windows only: names that Linux takes as they are but that Windows reads as
// a drive, a stream, a device or another name.
#include <gtest/gtest.h>

#include <string>

#include "files/file_name_rules.h"

namespace norv::files {
namespace {

TEST(FileNameRulesOnWindows, NamesTheSystemWouldReadAsSomethingElse) {
    const struct {
        std::wstring name;
        bool plain;
    } cases[] = {
        // drives and alternate data streams
        {L"C:", false},
        {L"setup.exe:hidden", false},
        // devices, in any case and before any extension
        {L"CON", false},
        {L"con", false},
        {L"nul.txt", false},
        {L"AUX.tar.gz", false},
        {L"COM1", false},
        {L"lpt9.log", false},
        {L"COM\u00B9", false},
        {L"PRN ", false},
        {L"COM10", true},
        {L"console", true},
        {L"nul_", true},
        {L"LPT0", true},
        // trailing dots and spaces are dropped by the system
        {L"setup.exe.", false},
        {L"setup.exe ", false},
        {L"x.y z", true},
        // characters the system refuses
        {L"a<b", false},
        {L"a>b", false},
        {L"a\"b", false},
        {L"a|b", false},
        {L"a?b", false},
        {L"a*b", false},
        {L"tab\tname", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << std::string(c.name.begin(), c.name.end());
}

// The limit counts UTF-16 units: 255 CJK characters fit (765 bytes of UTF-8).
TEST(FileNameRulesOnWindows, TheLimitCountsUtf16Units) {
    EXPECT_TRUE(isPlainFileName(std::wstring(255, L'\u4E2D')));
    EXPECT_FALSE(isPlainFileName(std::wstring(256, L'\u4E2D')));
}

}  // namespace
}  // namespace norv::files
