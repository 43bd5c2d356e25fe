// Windows only: entry paths that stay in the folder on Linux but would reach
// a drive, a stream, a device or another file on Windows.
#include <gtest/gtest.h>

#include "archive/entry_path.h"

namespace norv::archive {
namespace {

TEST(EntryPathOnWindows, RefusesWhatWindowsReadsAsAnotherPlace) {
    const struct {
        const char* name;
        const char* contained;
    } cases[] = {
        {"C:/Windows/evil.dll", ""},
        {"C:evil.dll", ""},
        {"\\\\server\\share\\evil", ""},
        {"data/setup.exe:stream", ""},
        {"data/CON", ""},
        {"data/nul.txt", ""},
        {"data/COM1.log", ""},
        {"data./setup.exe", ""},
        {"data/setup.exe ", ""},
        {"data\\sub\\\xE6\x95\xB0\xE6\x8D\xAE.bin", "data/sub/\xE6\x95\xB0\xE6\x8D\xAE.bin"},
        {"data/COM10", "data/COM10"},
    };
    for (const auto& c : cases) EXPECT_EQ(containedEntryPath(c.name), c.contained) << c.name;
}

TEST(EntryPathOnWindows, LinksMayNotNameADriveOrClimbWithBackslashes) {
    EXPECT_FALSE(isContainedLinkTarget("C:\\Windows"));
    EXPECT_FALSE(isContainedLinkTarget("C:setup.exe"));
    EXPECT_FALSE(isContainedLinkTarget("..\\setup.exe"));
    EXPECT_FALSE(isContainedLinkTarget("\\Windows"));
    EXPECT_FALSE(isContainedLinkTarget("bin\\NUL"));
    EXPECT_TRUE(isContainedLinkTarget("bin\\tool.exe"));
}

}  // namespace
}  // namespace norv::archive
