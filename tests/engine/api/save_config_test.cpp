/*
 * Tests saveConfigTo, which sets the text of one key under an XML file's config root. The fixture
 * writes kSettings before each test; results are read back through XmlDocument as the engine reads
 * them, and as raw bytes where comments and attributes must survive. Failing calls are checked for
 * a false result, an unchanged file and no extra file in the folder. The hard-link test shows a
 * changed file is a new file put in place of the old one.
 */
#include "api/save_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "norvcore/xml_document.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using norv::api::saveConfigTo;
using norv::text::fromUtf8;
using testsupport::readFile;
using testsupport::writeFile;

// Holds a comment, an attribute and two pid elements, to show each is kept and only the first
// element of a repeated key changes.
const std::string kSettings =
    "<config>\n"
    "  <entry>http://127.0.0.1/get_package</entry>\n"
    "  <!-- chosen by the user -->\n"
    "  <saveloc origin=\"user\">/old/dl</saveloc>\n"
    "  <pid>first</pid>\n"
    "  <pid>second</pid>\n"
    "</config>\n";

class SaveConfig : public ::testing::Test {
  protected:
    void SetUp() override { writeFile(file, kSettings); }

    // The texts of the config element's children, in order, as a reader sees them.
    std::vector<std::wstring> childTexts() const {
        XmlDocument document;
        EXPECT_TRUE(document.load(path()));
        std::vector<std::wstring> texts;
        for (const XmlElement& child : document.firstChild(L"config").children())
            texts.push_back(child.text());
        return texts;
    }
    // The path reaches saveConfigTo as wide text converted from its UTF-8 string.
    std::wstring path() const { return fromUtf8(file.string()); }

    testsupport::Sandbox sandbox;
    // Declared after sandbox, so the sandbox is built before this path is taken from it.
    fs::path file = sandbox / "config.xml";
};

TEST_F(SaveConfig, ReplacesTheTextOfTheFirstElementOfTheKeyOnly) {
    ASSERT_TRUE(saveConfigTo(path(), L"saveloc", L"/home/zo\u00EB/KestrowDownload"));
    // The children keep their order: entry, saveloc, then the two pid elements.
    EXPECT_EQ(childTexts(),
              (std::vector<std::wstring>{L"http://127.0.0.1/get_package",
                                         L"/home/zo\u00EB/KestrowDownload", L"first", L"second"}));
    ASSERT_TRUE(saveConfigTo(path(), L"pid", L"changed"));
    EXPECT_EQ(childTexts()[2], L"changed");
    // Only the first pid took the new text; the second is untouched.
    EXPECT_EQ(childTexts()[3], L"second");

    XmlDocument document;
    ASSERT_TRUE(document.load(path()));
    EXPECT_EQ(document.firstChild(L"config").firstChild(L"saveloc").attribute(L"origin"), L"user");
    // The raw bytes are searched because XmlDocument's children and texts would not show whether
    // the comment was kept.
    EXPECT_NE(readFile(file).find("<!-- chosen by the user -->"), std::string::npos);
}

TEST_F(SaveConfig, AppendsANewKeyAsTheLastElement) {
    ASSERT_TRUE(saveConfigTo(path(), L"language", L"english"));
    const std::vector<std::wstring> texts = childTexts();
    // The new key is added after the four existing children, making five.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts.back(), L"english");
    XmlDocument document;
    ASSERT_TRUE(document.load(path()));
    EXPECT_EQ(document.firstChild(L"config").firstChild(L"language").text(), L"english");
}

TEST_F(SaveConfig, WritesNothingWhenItCannotDoItsWork) {
    const struct {
        const char* label;
        std::string content;
        std::wstring key;
    } cases[] = {
        {"malformed file", "<config><saveloc>/old</config>", L"saveloc"},
        {"key is no element name", kSettings, L"two words"},
        {"empty key", kSettings, L""},
    };
    // Each case rewrites the file; after the refused call its bytes must be unchanged and the
    // folder must still hold only config.xml, so no temporary file remains.
    for (const auto& c : cases) {
        writeFile(file, c.content);
        EXPECT_FALSE(saveConfigTo(path(), c.key, L"/new")) << c.label;
        EXPECT_EQ(readFile(file), c.content) << c.label;
        EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.path()), fs::directory_iterator()),
                  1)
            << c.label << ": a temporary file was left behind";
    }
}

TEST_F(SaveConfig, CreatesNoFileWhereThereIsNone) {
    fs::remove(file);
    EXPECT_FALSE(saveConfigTo(path(), L"saveloc", L"/new"));
    // A missing file is not created: the call fails and the folder stays empty.
    EXPECT_TRUE(fs::is_empty(sandbox.path()));
}

TEST_F(SaveConfig, LeavesADocumentWithoutConfigRootAsItWas) {
    writeFile(file, "<settings><saveloc>/old</saveloc></settings>");
    // A root other than config is left alone but the call still reports success; settings keeps
    // "/old" and gains no child.
    EXPECT_TRUE(saveConfigTo(path(), L"saveloc", L"/new"));
    XmlDocument document;
    ASSERT_TRUE(document.load(path()));
    EXPECT_EQ(document.firstChild(L"settings").text(), L"/old");
    EXPECT_EQ(document.firstChild(L"settings").children().size(), 1u);
}

TEST_F(SaveConfig, ReplacesTheFileInsteadOfRewritingIt) {
    // A second name for the old file: a rewrite in place would change it too.
    fs::create_hard_link(file, sandbox / "old-config.xml");
    // Owner read and write plus group read; the replacement file must carry the same permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(saveConfigTo(path(), L"saveloc", L"/new"));

    EXPECT_EQ(readFile(sandbox / "old-config.xml"), kSettings);
    EXPECT_EQ(childTexts()[1], L"/new");
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Two entries remain, config.xml and the hard link, so no temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.path()), fs::directory_iterator()), 2);
}

}  // namespace
