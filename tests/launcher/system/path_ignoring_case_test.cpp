/*
 * Checks two things. Name comparison folds letter case in any script, but "ß" never matches "SS".
 * resolvePathIgnoringCase matches each piece of an asked path against the real entries of its
 * folder in a sandbox.
 */
#include "system/path_ignoring_case.h"

#include <gtest/gtest.h>

#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

TEST(PathIgnoringCase, NamesCompareWithoutLetterCaseInEveryScript) {
    EXPECT_TRUE(namesEqualIgnoringCase("xar", "XAR"));
    EXPECT_TRUE(namesEqualIgnoringCase("Été.LUA", "été.lua"));
    EXPECT_FALSE(namesEqualIgnoringCase("xar", "xars"));
    // "ß" is not equal to "SS": a case-folded letter never turns into two letters.
    EXPECT_FALSE(namesEqualIgnoringCase("straße", "STRASSE"));
}

TEST(PathIgnoringCase, EachPieceFindsItsFolderEntry) {
    testsupport::Sandbox sandbox;
    fs::create_directories(sandbox / "xar/Kestrow/layout/user");
    testsupport::writeFile(sandbox / "xar/Kestrow/layout/user/API.lua", "");
    // Both entries can exist here only where case matters to the file system. Exact "twin" is kept
    // as asked. "TWIN" has no exact entry, so it takes "Twin", because 'T' (0x54) sorts before 't'
    // (0x74).
    fs::create_directories(sandbox / "both/Twin");
    fs::create_directories(sandbox / "both/twin");
    const fs::path root = sandbox.path();
    // In "XAR/Missing/User/API.lua" only "XAR" finds an entry ("xar"). From the first piece with
    // no match onward, the pieces stay as asked.
    const struct {
        const char* name;
        fs::path asked;
        fs::path found;
    } cases[] = {
        {"exact", root / "xar/Kestrow/layout/user/API.lua",
         root / "xar/Kestrow/layout/user/API.lua"},
        {"other case", root / "XAR/kestrow/LAYOUT/user/api.lua",
         root / "xar/Kestrow/layout/user/API.lua"},
        {"rest kept from the first miss", root / "XAR/Missing/User/API.lua",
         root / "xar/Missing/User/API.lua"},
        {"an exact entry wins over its twin", root / "both/twin", root / "both/twin"},
        {"else the first in name order", root / "BOTH/TWIN", root / "both/Twin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolvePathIgnoringCase(c.asked), c.found);
    }
}

}  // namespace
