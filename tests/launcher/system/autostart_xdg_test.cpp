/*
 * Tests the desktop-entry autostart. Enabling writes Kestrow.desktop under the XDG config folder's
 * autostart directory, with an Exec line that runs the kestrow program beside the app path.
 * Disabling deletes just that file, and entry names and Exec values follow the desktop entry
 * format. The fixture points HOME and XDG_CONFIG_HOME into a sandbox, so AutostartEntryPath and
 * the enable and disable calls act only there.
 */
#include "system/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "support/scoped_variable.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedVariable;

class Autostart : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the paths exist before the two variables are set
    // to them.
    testsupport::Sandbox sandbox;
    fs::path home = sandbox / "home";
    fs::path config = sandbox / "config";
    // Whatever the machine has, these tests write only into the sandbox.
    ScopedVariable homeVariable{"HOME", home.c_str()};
    ScopedVariable configVariable{"XDG_CONFIG_HOME", config.c_str()};
    // With XDG_CONFIG_HOME at the sandbox config folder, the entry is expected at
    // config/autostart/Kestrow.desktop.
    fs::path entry = config / "autostart" / "Kestrow.desktop";
};

TEST_F(Autostart, EnableWritesAnEntryThatRunsTheProgramFoldersKestrow) {
    EnableAutostart();
    ASSERT_TRUE(fs::is_regular_file(entry));
    const std::string program = utf8FromWide(NorvAPI::GetAppPath()) + "/kestrow";
    // The expected text is built with AutostartExecValue itself, so this checks the file's layout;
    // the quoting is checked in the last test.
    EXPECT_EQ(readFile(entry), "[Desktop Entry]\nType=Application\nName=Kestrow\nExec=" +
                                   AutostartExecValue(program) + "\nTerminal=false\n");
    // Written again, it stays one entry.
    EnableAutostart();
    // Counting the folder's entries shows that the second enable replaced the file instead of
    // adding another.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(Autostart, DisableRemovesTheEntryAndNothingElse) {
    EnableAutostart();
    testsupport::writeFile(entry.parent_path() / "other.desktop", "[Desktop Entry]\n");
    DisableAutostart();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(entry.parent_path() / "other.desktop"));
}

TEST_F(Autostart, DisableWithoutAnEntryChangesNothing) {
    DisableAutostart();
    // Disabling with nothing to remove does not even create the config folder.
    EXPECT_FALSE(fs::exists(config));
    fs::create_directories(entry.parent_path());
    testsupport::writeFile(entry.parent_path() / "other.desktop", "x");
    DisableAutostart();
    EXPECT_EQ(readFile(entry.parent_path() / "other.desktop"), "x");
}

TEST_F(Autostart, TheEntryFolderFollowsTheXdgRules) {
    EXPECT_EQ(AutostartEntryPath(), entry);
    {
        ScopedVariable unset("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(AutostartEntryPath(), home / ".config" / "autostart" / "Kestrow.desktop");
        EnableAutostart();
        // With XDG_CONFIG_HOME unset, enabling creates the missing .config/autostart folders under
        // HOME.
        EXPECT_TRUE(fs::exists(home / ".config" / "autostart" / "Kestrow.desktop"));
    }
    {
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        ScopedVariable relative("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(AutostartEntryPath(), home / ".config" / "autostart" / "Kestrow.desktop");
    }
}

TEST(AutostartEntryName, EachBrandedLauncherHasItsOwnEntry) {
    const std::pair<std::wstring, std::string> cases[] = {
        {L"kestrow", "Kestrow.desktop"},
        {L"com.example.game", "com.example.game.desktop"},
        {L"org.other-publisher.app", "org.other-publisher.app.desktop"},
        // Never a path: what is not a product id keeps the default name.
        {L"../autostart", "Kestrow.desktop"},
        {L"", "Kestrow.desktop"},
    };
    for (const auto& [productId, name] : cases)
        EXPECT_EQ(AutostartEntryName(productId), name) << utf8FromWide(productId);
}

TEST_F(Autostart, TheEntryCannotBeWrittenWhereAFileBlocksTheFolder) {
    fs::create_directories(config);
    testsupport::writeFile(config / "autostart", "not a folder");
    EnableAutostart();
    // EnableAutostart reports nothing here, so the test can only check that the blocking file's
    // text survives.
    EXPECT_EQ(readFile(config / "autostart"), "not a folder");
}

TEST(AutostartExec, QuotesAndEscapesAsTheDesktopEntryFormatAsks) {
    const struct {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/opt/kestrow/kestrow", "/opt/kestrow/kestrow"},
        {"/home/a b/kestrow", "\"/home/a b/kestrow\""},
        {"/x/$HOME/k", "\"/x/\\\\$HOME/k\""},
        {"/x/say \"hi\"/k", "\"/x/say \\\\\"hi\\\\\"/k\""},
        {"/x/back\\slash/k", "\"/x/back\\\\\\\\slash/k\""},
        {"/x/100%/k", "/x/100%%/k"},
        {"/x/it's/k", "\"/x/it's/k\""},
        {"/x/\xE4\xB8\x8B\xE8\xBD\xBD/k", "/x/\xE4\xB8\x8B\xE8\xBD\xBD/k"},
    };
    // As the cases show, a path is wrapped in double quotes when it holds a space, quote, dollar,
    // backslash or apostrophe. Inside the quotes, each quote, dollar and backslash gets a
    // backslash, and each backslash is then doubled again for the string value, so one backslash
    // becomes four. A percent sign is doubled to %% without quoting, and non-ASCII bytes pass
    // through unchanged.
    for (const auto& c : cases) EXPECT_EQ(AutostartExecValue(c.program), c.exec) << c.program;
}

}  // namespace
