/*
 * Tests the archive entry checks. containedEntryPath turns an entry name into a relative
 * forward-slash path, or gives "" to refuse it; namesTheFolderItself spots names made only of "."
 * parts; isContainedLinkTarget decides whether a link target stays below its folder. Backslashes
 * count as separators throughout.
 */
#include "archive/entry_path.h"

#include <gtest/gtest.h>

namespace norv::archive {
namespace {

// Any ".." part refuses the entry, even when it would resolve inside; "." and empty parts and a
// trailing slash are dropped, so a name left with nothing gives "".
TEST(EntryPath, KeepsOnlyPathsThatStayBelowTheFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"setup.exe", "setup.exe"},
        {"data/pack.bin", "data/pack.bin"},
        {"data/", "data"},
        {"./data//pack.bin", "data/pack.bin"},
        {"data\\sub\\pack.bin", "data/sub/pack.bin"},
        {"a..b/..c", "a..b/..c"},  // dots inside names are names
        {"/etc/passwd", ""},
        {"\\windows\\evil.dll", ""},
        {"../evil", ""},
        {"data/../../evil", ""},
        {"data/../inside", ""},  // refused although it would stay inside
        {"..\\evil", ""},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"//", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(containedEntryPath(name), expected) << "entry " << name;
}

// Only a non-empty relative name made of "." parts counts; "", "/" and ".." do not.
TEST(EntryPath, OnlyDotComponentsNameTheFolderItself) {
    const std::pair<const char*, bool> cases[] = {
        {"./", true},  {".", true},       {"./.", true},  {".\\", true}, {"", false},
        {"/", false},  {"/.", false},     {"../", false}, {"./a", false}, {"..", false},
    };
    for (const auto& [name, itself] : cases)
        EXPECT_EQ(namesTheFolderItself(name), itself) << "entry " << name;
}

// Unlike entry paths, "." is an accepted target; any ".." part, an absolute path or an empty
// target is refused.
TEST(EntryPath, LinksMayOnlyPointDownwards) {
    const std::pair<const char*, bool> cases[] = {
        {"setup.exe", true}, {"bin/tool", true}, {"./bin", true},      {".", true},
        {"a..b", true},      {"../x", false},    {"bin/../..", false}, {"bin/../x", false},
        {"/etc", false},     {"", false},        {"..", false},
    };
    for (const auto& [target, contained] : cases)
        EXPECT_EQ(isContainedLinkTarget(target), contained) << "target " << target;
}

}  // namespace
}  // namespace norv::archive
