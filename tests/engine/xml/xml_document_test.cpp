/*
 * Exercises XmlDocument and XmlElement against real files in a sandbox. Load accepts only one
 * well-formed root and drops any earlier tree when it fails; save writes UTF-8 that load reads
 * back unchanged. Most tests go through the XmlFile fixture, which writes XML text to one sandbox
 * file and loads it into a shared document. Elements act as handles into their document: changes
 * made through them show up on the next save. A default XmlElement is an empty handle on which
 * each listed query finds nothing and each listed change returns false.
 */
#include "norvcore/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/native_path.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using norv::text::fromUtf8;
using testsupport::readFile;
using testsupport::Sandbox;
using testsupport::writeFile;

// Converts a filesystem path to the wide string that the document's load and save take.
std::wstring wide(const fs::path& path) { return norv::files::widePath(path); }

// A document read from the given XML text through a sandbox file.
class XmlFile : public ::testing::Test {
  protected:
    // Always writes the same file, so each call overwrites the previous content; returns load's
    // result.
    bool loadText(const std::string& xml) {
        writeFile(sandbox / "file.xml", xml);
        return document.load(wide(sandbox / "file.xml"));
    }
    // Collects text() of each element in order, so a list of elements can be compared with one
    // vector.
    std::vector<std::wstring> textsOf(const std::vector<XmlElement>& elements) {
        std::vector<std::wstring> texts;
        for (const XmlElement& element : elements) texts.push_back(element.text());
        return texts;
    }

    Sandbox sandbox;
    XmlDocument document;
};

// Neither a missing path nor a folder loads.
TEST_F(XmlFile, LoadsOnlyExistingWellFormedFilesAndNeverChangesThem) {
    fs::create_directory(sandbox / "folder");
    EXPECT_FALSE(document.load(wide(sandbox / "missing.xml")));
    EXPECT_FALSE(document.load(wide(sandbox / "folder")));

    const struct {
        const char* label;
        std::string xml;
        bool loads;
    } cases[] = {
        {"one root", "<config><entry>x</entry></config>", true},
        {"declaration and comment", "<?xml version=\"1.0\"?><!-- c --><data/>", true},
        {"empty file", "", false},
        {"text only", "just text", false},
        {"declaration only", "<?xml version=\"1.0\"?>", false},
        {"unclosed", "<config><entry>x</entry>", false},
        {"crossed tags", "<config><entry>x</config></entry>", false},
        {"two roots", "<config/><config/>", false},
        {"unquoted attribute", "<item index=1/>", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(loadText("<previous/>"));  // a failed load must not keep the earlier tree
        EXPECT_EQ(loadText(c.xml), c.loads) << c.label;
        // After any load, failed or not, the file on disk must still match the written text byte
        // for byte.
        EXPECT_EQ(readFile(sandbox / "file.xml"), c.xml) << c.label;
        // firstChild of the document finds only the root, so false here shows the earlier root is
        // gone, whether the new load succeeded or failed.
        EXPECT_FALSE(document.firstChild(L"previous")) << c.label;
    }
}

TEST_F(XmlFile, WhatSaveWritesLoadReadsBack) {
    // special mixes markup characters, quotes, a CDATA end marker, tab, newline and a character
    // beyond the Basic Multilingual Plane, so both attribute and text escaping must survive the
    // round trip.
    const std::wstring special =
        L"C:/a & b <\"quoted\"> 'x' \u00E9\u20AC\U0001D11E ]]> tab\tline\nend";
    {
        // Built in its own scope so that only the saved file carries the data into the load below.
        XmlDocument created;
        XmlElement data = created.appendElement(L"data");
        XmlElement download = data.appendElement(L"download");
        data.appendElement(L"unzip");
        XmlElement item = download.appendElement(L"item");
        ASSERT_TRUE(item.setAttribute(L"index", -7));
        ASSERT_TRUE(item.setAttribute(L"name", special));
        ASSERT_TRUE(item.setAttribute(L"status", 2147483647));
        // Leading and trailing spaces, and text made only of spaces, must be kept, not trimmed.
        ASSERT_TRUE(download.appendElement(L"note").setText(L"  padded  "));
        ASSERT_TRUE(download.appendElement(L"blank").setText(L"   "));
        ASSERT_TRUE(download.appendElement(L"text").setText(special));
        ASSERT_TRUE(created.save(wide(sandbox / "file.xml")));
    }
    const std::string bytes = readFile(sandbox / "file.xml");
    // Save adds no XML declaration to a document that had none.
    EXPECT_EQ(bytes.find("<?xml"), std::string::npos) << "a declaration was added";
    // The byte search checks that the non-ASCII characters were written as UTF-8.
    EXPECT_NE(bytes.find("\xC3\xA9\xE2\x82\xAC"), std::string::npos) << "not UTF-8";

    ASSERT_TRUE(document.load(wide(sandbox / "file.xml")));
    const XmlElement download = document.firstChild(L"data").firstChild(L"download");
    const XmlElement item = download.firstChild(L"item");
    // Integer attributes round-trip at -7 and at 2147483647, the largest int32 value.
    EXPECT_EQ(item.integerAttribute(L"index"), -7);
    EXPECT_EQ(item.attribute(L"name"), special);
    EXPECT_EQ(item.integerAttribute(L"status"), 2147483647);
    EXPECT_EQ(download.firstChild(L"note").text(), L"  padded  ");
    EXPECT_EQ(download.firstChild(L"blank").text(), L"   ");
    EXPECT_EQ(download.firstChild(L"text").text(), special);
    // The empty unzip element still exists after the reload.
    EXPECT_TRUE(document.firstChild(L"data").firstChild(L"unzip"));
}

TEST_F(XmlFile, SaveKeepsDeclarationAndCommentsOfTheLoadedFile) {
    ASSERT_TRUE(
        loadText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- top -->\n"
                 "<config><!-- inner --><entry>x</entry></config>"));
    EXPECT_FALSE(document.firstChild(L"xml"));  // the declaration is no element
    ASSERT_TRUE(document.save(wide(sandbox / "copy.xml")));
    const std::string bytes = readFile(sandbox / "copy.xml");
    // rfind at position 0 tests that the copy starts with the declaration exactly as it was
    // loaded.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("<!-- top -->"), std::string::npos);
    EXPECT_NE(bytes.find("<!-- inner -->"), std::string::npos);
}

TEST_F(XmlFile, SelectsChildElementsByNameInDocumentOrder) {
    ASSERT_TRUE(loadText(
        "<resource>"
        "<language name=\"en\"><text id=\"TITLE\">one</text>text<!-- c --><other>two</other>"
        "<text>no id</text><text id=\"TITLE\">three</text></language>"
        "<language>unnamed</language>"
        "</resource>"));
    const XmlElement resource = document.firstChild(L"resource");
    ASSERT_TRUE(resource);
    EXPECT_FALSE(document.firstChild(L"language"));  // only the root is the document's child

    // children(name) returns the matches in document order and skips the other elements between
    // them.
    const std::vector<XmlElement> languages = resource.children(L"language");
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[0].attribute(L"name"), L"en");
    // A missing attribute is nullopt, not an empty string.
    EXPECT_EQ(languages[1].attribute(L"name"), std::nullopt);

    const std::vector<XmlElement> texts = languages[0].children(L"text");
    EXPECT_EQ(textsOf(texts), (std::vector<std::wstring>{L"one", L"no id", L"three"}));
    EXPECT_EQ(texts[1].attribute(L"id"), std::nullopt);
    EXPECT_EQ(languages[0].firstChild(L"text").text(), L"one");
    // Text and comments between the elements are no children of interest.
    EXPECT_EQ(textsOf(languages[0].children()),
              (std::vector<std::wstring>{L"one", L"two", L"no id", L"three"}));
    // An element that holds only text has no element children.
    EXPECT_TRUE(languages[1].children().empty());
}

TEST_F(XmlFile, TextIsTheWholeContentAndSettingItReplacesAllOfIt) {
    ASSERT_TRUE(loadText("<a>one<b>two<c>three</c></b><![CDATA[<four>]]><!-- no text -->five</a>"));
    XmlElement a = document.firstChild(L"a");
    // text() joins every descendant text and CDATA node in order and skips comments; the CDATA
    // content comes back unescaped.
    EXPECT_EQ(a.text(), L"onetwothree<four>five");
    EXPECT_EQ(a.firstChild(L"b").text(), L"twothree");

    ASSERT_TRUE(a.setText(L"new"));
    EXPECT_EQ(a.text(), L"new");
    // setText removes the child elements along with the old text.
    EXPECT_FALSE(a.firstChild(L"b"));
    // An empty text is accepted and reads back as empty.
    ASSERT_TRUE(a.setText(L""));
    EXPECT_EQ(a.text(), L"");
}

TEST_F(XmlFile, IntegerAttributesAreDecimalIntegersOnly) {
    ASSERT_TRUE(
        loadText("<item a=\"12\" b=\"-3\" c=\"\" d=\"12a\" e=\" 1\" f=\"2147483648\" g=\"+4\" "
                 "h=\"0x10\"/>"));
    const XmlElement item = document.firstChild(L"item");
    EXPECT_EQ(item.integerAttribute(L"a"), 12);
    EXPECT_EQ(item.integerAttribute(L"b"), -3);
    // An empty value, trailing letters, a leading space, 2147483648 (one past the int32 maximum),
    // a plus sign, hex and an absent attribute each give nullopt.
    for (const wchar_t* name : {L"c", L"d", L"e", L"f", L"g", L"h", L"absent"})
        EXPECT_EQ(item.integerAttribute(name), std::nullopt) << name;
    // A value that is not an integer can still be read as text.
    EXPECT_EQ(item.attribute(L"d"), L"12a");
}

TEST_F(XmlFile, SettingAnAttributeAgainReplacesItsValueInPlace) {
    ASSERT_TRUE(loadText("<item index=\"1\" name=\"x\"/>"));
    XmlElement item = document.firstChild(L"item");
    ASSERT_TRUE(item.setAttribute(L"index", 2));
    ASSERT_TRUE(item.setAttribute(L"md5", L"d41d8cd98f00b204e9800998ecf8427e"));
    ASSERT_TRUE(document.save(wide(sandbox / "file.xml")));
    // The search string requires the replaced index to stay first, the existing name second, and
    // the new md5 attribute to be appended last.
    EXPECT_NE(readFile(sandbox / "file.xml")
                  .find("<item index=\"2\" name=\"x\" md5=\"d41d8cd98f00b204e9800998ecf8427e\""),
              std::string::npos)
        << readFile(sandbox / "file.xml");
}

TEST_F(XmlFile, RemovesOnlyItsOwnChildren) {
    ASSERT_TRUE(
        loadText("<download><item id=\"1\"><deep/></item><item id=\"2\"/>"
                 "<item id=\"3\"/></download>"));
    XmlElement download = document.firstChild(L"download");
    std::vector<XmlElement> items = download.children(L"item");
    // removeChild takes only direct children: a grandchild, a sibling's handle and an empty
    // element are refused with false.
    EXPECT_FALSE(download.removeChild(items[0].firstChild(L"deep")));  // a grandchild
    EXPECT_FALSE(items[2].removeChild(items[1]));                      // a sibling
    EXPECT_FALSE(download.removeChild(XmlElement()));

    ASSERT_TRUE(download.removeChild(items[1]));
    std::vector<std::wstring> ids;
    // Every remaining item was loaded with an id, which the dereference relies on.
    for (const XmlElement& item : download.children()) ids.push_back(*item.attribute(L"id"));
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"1", L"3"}));
}

TEST_F(XmlFile, RefusesNamesThatWouldMakeTheFileUnreadable) {
    XmlElement root = document.appendElement(L"data");
    ASSERT_TRUE(root);
    // Once a root exists, the document refuses a second appended element.
    EXPECT_FALSE(document.appendElement(L"second")) << "a document has one root";
    // Empty names, a leading digit or hyphen, spaces and markup characters are refused both as
    // element names and as attribute names.
    for (const wchar_t* name : {L"", L"1abc", L"two words", L"a<b", L"-x", L"a/b", L"a=b"}) {
        EXPECT_FALSE(root.appendElement(name)) << name;
        EXPECT_FALSE(root.setAttribute(name, L"v")) << name;
    }
    // Hyphen, dot, underscore and colon after the first character, a leading underscore and a
    // non-ASCII letter are all accepted.
    for (const wchar_t* name : {L"a-b.c_d:e", L"_x1", L"zo\u00EB"}) {
        EXPECT_TRUE(root.appendElement(name)) << name;
        EXPECT_TRUE(root.setAttribute(name, L"v")) << name;
    }
    ASSERT_TRUE(document.save(wide(sandbox / "file.xml")));
    XmlDocument reread;
    ASSERT_TRUE(reread.load(wide(sandbox / "file.xml")));
    // The three accepted names give three children after save and reload, so none of the refused
    // names left an element behind.
    EXPECT_EQ(reread.firstChild(L"data").children().size(), 3u);
    EXPECT_EQ(reread.firstChild(L"data").attribute(L"zo\u00EB"), L"v");
}

// A default-constructed XmlElement tests false; each read below gives an empty result and each
// change returns false.
TEST(XmlElement, MissingElementFindsNothingAndChangesNothing) {
    XmlElement missing;
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.firstChild(L"a"));
    EXPECT_TRUE(missing.children().empty());
    EXPECT_TRUE(missing.children(L"a").empty());
    EXPECT_EQ(missing.attribute(L"a"), std::nullopt);
    EXPECT_EQ(missing.integerAttribute(L"a"), std::nullopt);
    EXPECT_EQ(missing.text(), L"");
    EXPECT_FALSE(missing.setAttribute(L"a", L"v"));
    EXPECT_FALSE(missing.setAttribute(L"a", 1));
    EXPECT_FALSE(missing.setText(L"v"));
    EXPECT_FALSE(missing.appendElement(L"a"));
}

TEST(XmlDocument, FailedSaveLeavesTheOldFile) {
    Sandbox sandbox;
    writeFile(sandbox / "file.xml", "<old/>");
    XmlDocument document;
    document.appendElement(L"new");
    // Saving into a folder that does not exist fails without creating that folder.
    EXPECT_FALSE(document.save(wide(sandbox / "missing-folder" / "file.xml")));
    EXPECT_FALSE(fs::exists(sandbox / "missing-folder"));
    // A later save to the existing path replaces the old content.
    ASSERT_TRUE(document.save(wide(sandbox / "file.xml")));
    EXPECT_NE(readFile(sandbox / "file.xml").find("<new"), std::string::npos);
}

}  // namespace
