/*
 * Tests how the product is named from a program folder's config.xml and where user settings are
 * written. productIdIn falls back to "kestrow" unless the config root's first id element holds a
 * valid id, and IsProductId's rules are pinned by lists of good and bad names. saveUserSetting is
 * checked to write into the program folder's own config.xml, with XDG_CONFIG_HOME pointed into the
 * sandbox so that a write there would show up as a new folder.
 */
#include "api/user_places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/save_config.h"
#include "norvcore/norv_user_places.h"
#include "support/scoped_variable.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using norv::api::productIdIn;
using testsupport::readFile;
using testsupport::ScopedVariable;
using testsupport::writeFile;

// Any fault gives "kestrow": a missing file, surrounding spaces (not trimmed), an uppercase or
// path-like id, an empty id, another root or a malformed file; with two ids the first wins.
TEST(ProductId, OnlyAValidIdOfTheConfigRootNamesTheProduct) {
    const testsupport::Sandbox sandbox;
    struct Case {
        const char* config;  // nullptr: no config.xml at all
        std::wstring id;
    };
    const Case cases[] = {
        {nullptr, L"kestrow"},
        {"<config><id>com.example.game</id></config>", L"com.example.game"},
        {"<config><id>  com.example.game</id></config>", L"kestrow"},
        {"<config><id>Game</id></config>", L"kestrow"},
        {"<config><id>../../etc</id></config>", L"kestrow"},
        {"<config><id></id></config>", L"kestrow"},
        {"<settings><id>com.example.game</id></settings>", L"kestrow"},
        {"<config><id>com.example.game</id>", L"kestrow"},
        {"<config><pid>7</pid><id>g2</id><id>g3</id></config>", L"g2"},
    };
    for (const Case& c : cases) {
        // The same file name is reused by every case, so the old one is removed before each.
        fs::remove(sandbox / "config.xml");
        if (c.config) writeFile(sandbox / "config.xml", c.config);
        EXPECT_EQ(productIdIn(sandbox.path()), c.id) << (c.config ? c.config : "no file");
    }
}

// From the cases: 2 to 64 characters of lowercase ASCII letters, digits, '-' and '.'; a digit may
// come first but '-' or '.' may not; ".." is refused.
TEST(ProductId, ANameIsAFolderAPackageAndAMenuEntryAtOnce) {
    for (const wchar_t* good : {L"ab", L"com.example.game", L"7days", L"my-game.2"})
        EXPECT_TRUE(NorvUserPlaces::IsProductId(good)) << good;
    for (const wchar_t* bad : {L"", L"a", L"-game", L".game", L"a..b", L"Game", L"my game",
                               L"my_game", L"a/b", L"caf\u00E9"})
        EXPECT_FALSE(NorvUserPlaces::IsProductId(bad)) << bad;
    EXPECT_TRUE(NorvUserPlaces::IsProductId(std::wstring(64, L'a')));
    EXPECT_FALSE(NorvUserPlaces::IsProductId(std::wstring(65, L'a')));
}

TEST(UserSettings, AWritableProgramFolderKeepsTheChoiceInItsOwnFile) {
    const testsupport::Sandbox sandbox;
    // If the setting went to the user config folder, sandbox/config would appear; the check after
    // the save shows it does not.
    const ScopedVariable config("XDG_CONFIG_HOME",
                                testsupport::utf8Text(sandbox / "config").c_str());
    writeFile(sandbox / "config.xml", "<config><id>com.example.game</id></config>");
    EXPECT_EQ(norv::api::settingsChangesFileOf(sandbox.path()), sandbox / "config.xml");
    ASSERT_TRUE(norv::api::saveUserSetting(sandbox.path(), L"saveloc", L"/games"));
    const std::string written = readFile(sandbox / "config.xml");
    EXPECT_NE(written.find("<saveloc>/games</saveloc>"), std::string::npos) << written;
    // The save keeps the other elements, here the id.
    EXPECT_NE(written.find("<id>com.example.game</id>"), std::string::npos) << written;
    EXPECT_FALSE(fs::exists(sandbox / "config"));
    // A program folder without its config.xml has nothing to write into.
    fs::remove(sandbox / "config.xml");
    // Without config.xml the save fails and no file is created in its place.
    EXPECT_FALSE(norv::api::saveUserSetting(sandbox.path(), L"saveloc", L"/games"));
    EXPECT_FALSE(fs::exists(sandbox / "config.xml"));
}

}  // namespace
