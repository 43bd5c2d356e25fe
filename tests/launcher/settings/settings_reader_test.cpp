/*
 * Checks ReadSettingsFile, which fills a LauncherSettings from a config.xml and an optional user
 * file and takes drive space from a drive source fake. The fixture makes a sandbox with a drive
 * folder and an existing downloads folder. Its read() writes the given text as the file before
 * reading it, so each test is a content-in, settings-out check. Tests cover which elements are
 * read, what a file that fails to load leaves behind, the case rules for mode and the public key,
 * the fallback of saveloc to a folder on the roomiest drive, and what a user file may override.
 */
#include "settings/settings_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/utf8_text.h"
#include "testkit/fake_drive_source.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

class SettingsReader : public ::testing::Test {
  protected:
    // Both folders must exist before any read, because saveloc is kept only when its path exists
    // and the default folder is built on the drive folder.
    SettingsReader() {
        fs::create_directory(drive);
        fs::create_directory(existingFolder);
    }

    // Reads `content` as config.xml (none: no file at all) into `settings`.
    void read(const std::optional<std::string>& content) {
        // With no content any earlier file stays in place; tests that need no file remove it
        // first.
        if (content) writeFile(file, *content);
        ReadSettingsFile(settings, wide(file), drives);
    }
    static std::wstring wide(const fs::path& path) { return wideFromUtf8(path.string()); }

    testsupport::Sandbox sandbox;
    fs::path file = sandbox / "config.xml";
    fs::path drive = sandbox / "drive";
    fs::path existingFolder = sandbox / "downloads";
    // A single drive, the sandbox's drive folder, with DriveSpace values 1000 and 500;
    // defaultFolder below is where saveloc falls back to on it.
    testsupport::FakeDriveSource drives{{{drive, DriveSpace{1000, 500}}}};
    // Expected fallback: a fixed subfolder on the chosen drive.
    std::wstring defaultFolder = wide(drive / "KestrowDownload");
    LauncherSettings settings;
};

// Each known element is copied as text, a mode of testing also sets the testing flag, and
// shutdownWhenDone stays false because nothing in this file sets it.
TEST_F(SettingsReader, ReadsEveryElement) {
    read(
        "<config><entry>http://127.0.0.1:8080/get_package</entry><pid>p1</pid>"
        "<language>chinese</language><mode>testing</mode><saveloc>" +
        existingFolder.string() + "</saveloc></config>");
    EXPECT_TRUE(settings.configLoaded);
    EXPECT_EQ(settings.entry, L"http://127.0.0.1:8080/get_package");
    EXPECT_EQ(settings.pid, L"p1");
    EXPECT_EQ(settings.language, L"chinese");
    EXPECT_EQ(settings.mode, L"testing");
    EXPECT_TRUE(settings.testing);
    EXPECT_EQ(settings.saveloc, wide(existingFolder));
    EXPECT_FALSE(settings.shutdownWhenDone);
}

// A bare root counts as loaded: missing elements read as empty text and saveloc takes the default
// folder.
TEST_F(SettingsReader, AFileWithOnlyTheRootLoadsWithDefaults) {
    read("<config/>");
    EXPECT_TRUE(settings.configLoaded);
    EXPECT_EQ(settings.entry, L"");
    EXPECT_EQ(settings.pid, L"");
    EXPECT_EQ(settings.language, L"");
    EXPECT_EQ(settings.mode, L"");
    EXPECT_FALSE(settings.testing);
    EXPECT_EQ(settings.saveloc, defaultFolder);
}

// A missing, malformed or empty file, or one whose top-level root is not config, clears
// configLoaded and shutdownWhenDone and empties saveloc, while entry, mode and testing keep their
// earlier values.
TEST_F(SettingsReader, AFileThatDoesNotLoadChangesOnlyTheTwoFlags) {
    const struct {
        const char* name;
        std::optional<std::string> content;
    } cases[] = {
        {"no file", std::nullopt},
        {"not well-formed", "<config><entry>x</config>"},
        {"empty file", ""},
        {"root named settings", "<settings><entry>x</entry><saveloc/></settings>"},
        {"config below another root", "<root><config><entry>x</entry></config></root>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        // Each case starts from set values so the checks can tell which fields the failed read
        // touched.
        settings = LauncherSettings{};
        settings.configLoaded = true;
        settings.entry = L"kept";
        settings.mode = L"testing";
        settings.testing = true;
        settings.shutdownWhenDone = true;
        read(c.content);
        EXPECT_FALSE(settings.configLoaded);
        EXPECT_FALSE(settings.shutdownWhenDone);
        EXPECT_EQ(settings.entry, L"kept");
        EXPECT_EQ(settings.mode, L"testing");
        EXPECT_TRUE(settings.testing);
        EXPECT_EQ(settings.saveloc, L"");
    }
}

// testing is set only for the exact word in any letter case, and a leading space or a shorter word
// does not count; mode always keeps the text as written.
TEST_F(SettingsReader, TestingIgnoresCaseButModeKeepsTheText) {
    const struct {
        const char* mode;
        bool testing;
    } cases[] = {{"testing", true}, {"Testing", true}, {"TESTING", true},
                 {"", false},       {"test", false},   {" testing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        settings = LauncherSettings{};
        read(std::string("<config><mode>") + c.mode + "</mode></config>");
        EXPECT_EQ(settings.mode, wideFromUtf8(c.mode));
        EXPECT_EQ(settings.testing, c.testing);
    }
}

// A key is kept without the line breaks an editor puts around it. A key that
// was meant but cannot be used (a blank element, or one whose name differs in
// case or separators) makes the settings unusable for keys: read as "no key",
// it would let every unsigned reply through without a word.
TEST_F(SettingsReader, ThePublicKeyIsReadAndAMisspelledOrBlankOneFailsClosed) {
    // Spaces and line breaks are trimmed only at the ends. An absent element, or one with an
    // unrelated name, means no key and a usable state. The last row shows that a sound key is
    // still read when a misspelled twin marks the settings unusable.
    const struct {
        const char* element;
        const wchar_t* key;
        bool unusable;
    } cases[] = {{"<publickey>AbC+/9==</publickey>", L"AbC+/9==", false},
                 {"<publickey>\n    AbC+/9==\r\n  </publickey>", L"AbC+/9==", false},
                 {"<publickey>a b</publickey>", L"a b", false},
                 {"", L"", false},
                 {"<public>AbC+/9==</public>", L"", false},
                 {"<publickey> \t\n </publickey>", L"", true},
                 {"<publickey/>", L"", true},
                 {"<publicKey>AbC+/9==</publicKey>", L"", true},
                 {"<public_key>AbC+/9==</public_key>", L"", true},
                 {"<Public-Key>AbC+/9==</Public-Key>", L"", true},
                 {"<PUBLICKEY>AbC+/9==</PUBLICKEY>", L"", true},
                 {"<publickey>AbC+/9==</publickey><publicKey>x</publicKey>", L"AbC+/9==", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        settings.publicKey = L"earlier";
        // Starting from a non-empty key and the opposite of the expected flag makes each case
        // prove that the read sets both fields.
        settings.publicKeyUnusable = !c.unusable;
        read(std::string("<config>") + c.element + "</config>");
        EXPECT_EQ(settings.publicKey, c.key);
        EXPECT_EQ(settings.publicKeyUnusable, c.unusable);
    }
}

// Unlike a failed load, which keeps testing, a loaded file without a mode element clears it.
TEST_F(SettingsReader, AMissingModeElementClearsTesting) {
    settings.testing = true;
    read("<config/>");
    EXPECT_FALSE(settings.testing);
}

// saveloc is kept whenever its path exists, even a plain file; a missing path, empty text or no
// element gives the default folder.
TEST_F(SettingsReader, SavelocFallsBackToTheDefaultFolderUnlessItExists) {
    writeFile(sandbox / "a-file", "x");
    const struct {
        const char* name;
        std::string element;
        std::wstring expected;
    } cases[] = {
        {"existing folder", "<saveloc>" + existingFolder.string() + "</saveloc>",
         wide(existingFolder)},
        {"existing file", "<saveloc>" + (sandbox / "a-file").string() + "</saveloc>",
         wide(sandbox / "a-file")},
        {"missing folder", "<saveloc>" + (sandbox / "gone").string() + "</saveloc>", defaultFolder},
        {"empty text", "<saveloc></saveloc>", defaultFolder},
        {"no element", "", defaultFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read("<config>" + c.element + "</config>");
        EXPECT_EQ(settings.saveloc, c.expected);
    }
}

// Falling back to the default neither writes the new value back to config.xml nor creates the
// missing folder.
TEST_F(SettingsReader, AReplacedSavelocLeavesTheFileUnchanged) {
    const std::string content = "<config>\n  <saveloc>" + (sandbox / "gone").string() +
                                "</saveloc>\n  <other a=\"1\"/>\n</config>\n";
    read(content);
    EXPECT_EQ(settings.saveloc, defaultFolder);
    EXPECT_EQ(readFile(file), content);
    EXPECT_FALSE(fs::exists(sandbox / "gone"));
}

// With two drives, the default folder goes on the one with the larger second DriveSpace value, 900
// over 10.
TEST_F(SettingsReader, TheDefaultFolderIsOnTheDriveWithTheMostFreeSpace) {
    fs::create_directory(sandbox / "small");
    fs::create_directory(sandbox / "large");
    testsupport::FakeDriveSource twoDrives{
        {{sandbox / "small", DriveSpace{1000, 10}}, {sandbox / "large", DriveSpace{1000, 900}}}};
    writeFile(file, "<config/>");
    ReadSettingsFile(settings, wide(file), twoDrives);
    EXPECT_EQ(settings.saveloc, wide(sandbox / "large" / "KestrowDownload"));
}

// The only drive's folder does not exist, so no default can be built: the file still loads but
// saveloc is empty.
TEST_F(SettingsReader, WithoutAUsableDriveTheDefaultFolderStaysEmpty) {
    testsupport::FakeDriveSource noDrive{{{sandbox / "not-there", DriveSpace{1000, 10}}}};
    writeFile(file, "<config><saveloc>/does/not/exist</saveloc></config>");
    ReadSettingsFile(settings, wide(file), noDrive);
    EXPECT_TRUE(settings.configLoaded);
    EXPECT_EQ(settings.saveloc, L"");
}

// Attributes are ignored, only the first pid counts and unknown elements are skipped. An element's
// text includes the text of its child elements, so the language reads as zh-cn.
TEST_F(SettingsReader, TheFirstElementOfANameCountsAndOthersAreIgnored) {
    read(
        "<config><pid attr=\"no\">first</pid><pid>second</pid><unknown>x</unknown>"
        "<language><b>zh</b>-cn</language></config>");
    EXPECT_EQ(settings.pid, L"first");
    EXPECT_EQ(settings.language, L"zh-cn");
}

// Element text is not trimmed, and UTF-8 input is widened to the matching wide characters.
TEST_F(SettingsReader, TextsKeepTheirWhiteSpaceAndNonAsciiCharacters) {
    read("<config><pid> p 1 </pid><language>\xE4\xB8\xAD\xE6\x96\x87</language></config>");
    EXPECT_EQ(settings.pid, L" p 1 ");
    EXPECT_EQ(settings.language, L"\u4E2D\u6587");
}

// The user's own settings file of an installed launcher: only the choice the
// launcher writes there is read over the publisher's file.
TEST_F(SettingsReader, TheUsersSavedFolderIsReadOverThePublishersFile) {
    fs::create_directory(sandbox / "chosen");
    const std::string chosen = (sandbox / "chosen").string();
    const std::string publishers =
        "<config><entry>http://127.0.0.1/get_package</entry><pid>p1</pid><saveloc>" +
        existingFolder.string() + "</saveloc></config>";
    struct Case {
        const char* what;
        std::optional<std::string> userFile;  // none: no file at all
        std::wstring saveloc;
    };
    // A user saveloc naming a missing path falls back to the default folder, not to the
    // publisher's folder.
    const Case cases[] = {
        {"no user file", std::nullopt, wide(existingFolder)},
        {"the user's choice", "<config><saveloc>" + chosen + "</saveloc></config>", wide(chosen)},
        {"a user file without a choice", "<config/>", wide(existingFolder)},
        {"a user file that does not load", "<config><saveloc>" + chosen, wide(existingFolder)},
        {"a user file of another root", "<settings><saveloc>" + chosen + "</saveloc></settings>",
         wide(existingFolder)},
        {"a user choice that no longer exists", "<config><saveloc>/gone</saveloc></config>",
         defaultFolder},
        {"server and product stay the publisher's",
         "<config><entry>http://other/get_package</entry><pid>p2</pid><publickey>x</publickey>"
         "</config>",
         wide(existingFolder)},
    };
    const fs::path userFile = sandbox / "user" / "config.xml";
    fs::create_directory(userFile.parent_path());
    // In every case entry, pid and publicKey come only from the publisher's file. The user file
    // changes saveloc alone, and only when it loads with a config root and names a saveloc.
    for (const Case& c : cases) {
        fs::remove(userFile);
        if (c.userFile) writeFile(userFile, *c.userFile);
        writeFile(file, publishers);
        settings = LauncherSettings{};
        // The fourth argument is the user file; the other tests leave it out.
        ReadSettingsFile(settings, wide(file), drives, wide(userFile));
        EXPECT_TRUE(settings.configLoaded) << c.what;
        EXPECT_EQ(settings.saveloc, c.saveloc) << c.what;
        EXPECT_EQ(settings.entry, L"http://127.0.0.1/get_package") << c.what;
        EXPECT_EQ(settings.pid, L"p1") << c.what;
        EXPECT_EQ(settings.publicKey, L"") << c.what;
        EXPECT_FALSE(settings.publicKeyUnusable) << c.what;
    }
}

}  // namespace
