/*
 * Tests UiTextCatalogue, which loads uitexts.xml into named language blocks of keyed texts and
 * reports a failed load through a callback given a text and a caption. The fixture's load writes
 * the file, and loadFile records each callback in boxes, so tests can check both lookups and
 * messages. text(language, key) matches names and keys exactly, with no fallback between blocks,
 * and counterparts pairs one block's texts with the same keys' texts in a reference block.
 */
#include "settings/ui_text_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8_text.h"
#include "testkit/sandbox.h"

namespace {

using testsupport::writeFile;

class UiTexts : public ::testing::Test {
  protected:
    // Loads `content` as the catalogue, recording the error boxes it shows.
    bool load(const std::string& content) {
        writeFile(sandbox / "uitexts.xml", content);
        return loadFile();
    }
    bool loadFile() {
        return catalogue.load(wideFromUtf8((sandbox / "uitexts.xml").string()),
                              [&](const std::wstring& text, const std::wstring& caption) {
                                  boxes.emplace_back(text, caption);
                              });
    }

    testsupport::Sandbox sandbox;
    UiTextCatalogue catalogue;
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
};

// Two blocks that share TITLE, while BUTTON_START exists only in the english block.
const char kTwoBlocks[] =
    "<resource>"
    "<language name=\"english\"><text id=\"TITLE\">Kestrow</text>"
    "<text id=\"BUTTON_START\">Download</text></language>"
    "<language name=\"chinese\"><text id=\"TITLE\">\xE4\xB8\x8B\xE8\xBD\xBD\xE5\x99\xA8</text>"
    "</language>"
    "</resource>";

TEST_F(UiTexts, LooksUpTheKeyInTheNamedBlock) {
    ASSERT_TRUE(load(kTwoBlocks));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(catalogue.text(L"english", L"TITLE"), L"Kestrow");
    EXPECT_EQ(catalogue.text(L"chinese", L"TITLE"), L"\u4E0B\u8F7D\u5668");
    EXPECT_EQ(catalogue.text(L"english", L"BUTTON_START"), L"Download");
    // No fallback to another block.
    EXPECT_EQ(catalogue.text(L"chinese", L"BUTTON_START"), L"");
}

TEST_F(UiTexts, NamesAndKeysAreCaseSensitive) {
    ASSERT_TRUE(load(kTwoBlocks));
    EXPECT_EQ(catalogue.text(L"English", L"TITLE"), L"");
    EXPECT_EQ(catalogue.text(L"english", L"Title"), L"");
    EXPECT_EQ(catalogue.text(L"", L"TITLE"), L"");
    EXPECT_EQ(catalogue.text(L"english", L""), L"");
}

// Texts without id, blocks without name and elements other than text are skipped. Within a block
// the later of two equal ids wins, and a later block with the same name replaces the earlier one,
// so B is gone.
TEST_F(UiTexts, SkipsEntriesWithoutIdOrNameAndTheLaterOfTwoWins) {
    ASSERT_TRUE(
        load("<resource>"
             "<language name=\"english\"><text id=\"A\">old a</text><text id=\"B\">b</text>"
             "</language>"
             "<language><text id=\"A\">block without name</text></language>"
             "<language name=\"english\"><text>no id</text><text id=\"A\">first</text>"
             "<text id=\"A\">second</text><other id=\"C\">not a text</other></language>"
             "</resource>"));
    EXPECT_EQ(catalogue.text(L"english", L"A"), L"second");
    // A later block of the same name replaces the earlier block as a whole.
    EXPECT_EQ(catalogue.text(L"english", L"B"), L"");
    EXPECT_EQ(catalogue.text(L"english", L"C"), L"");
    EXPECT_EQ(catalogue.text(L"english", L""), L"");
}

// A root other than resource is no error: the load succeeds without an error box and yields no
// texts.
TEST_F(UiTexts, AnotherRootLoadsAnEmptyCatalogue) {
    ASSERT_TRUE(
        load("<texts><language name=\"english\"><text id=\"TITLE\">x</text></language>"
             "</texts>"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(catalogue.text(L"english", L"TITLE"), L"");
}

// Each case first loads a good catalogue, then fails with a single box captioned error whose text
// depends only on whether the file exists.
TEST_F(UiTexts, AFileThatCannotBeReadShowsItsFixedMessageAndFails) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no file
        const wchar_t* message;
    } cases[] = {
        {"no file", nullptr, L"uitexts.xml does not exist, the program will exit."},
        {"not well-formed", "<resource><language name=\"english\">",
         L"It found errors on loading uitexts.xml, the program will exit."},
        {"empty file", "", L"It found errors on loading uitexts.xml, the program will exit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(kTwoBlocks));
        boxes.clear();
        std::filesystem::remove(sandbox / "uitexts.xml");
        if (c.content) writeFile(sandbox / "uitexts.xml", c.content);
        EXPECT_FALSE(loadFile());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, c.message);
        EXPECT_EQ(boxes[0].second, L"error");
        // Nothing of an earlier catalogue survives a failed load.
        EXPECT_EQ(catalogue.text(L"english", L"TITLE"), L"");
    }
}

}  // namespace

namespace {

// counterparts keys the first block's texts by their content and maps each to the reference
// block's text for the same key. Comparing a block with itself, or naming an unknown block on
// either side, yields an empty map.
TEST_F(UiTexts, ACaptionsCounterpartIsTheReferenceBlocksTextOfTheSameKey) {
    ASSERT_TRUE(
        load("<resource>"
             "<language name=\"english\"><text id=\"BUTTON_START\">Download</text>"
             "<text id=\"BUTTON_STOP\">Stop</text></language>"
             "<language name=\"chinese\"><text id=\"BUTTON_START\">下载</text>"
             "<text id=\"ONLY_HERE\">只有这里</text></language>"
             "</resource>"));
    using Map = std::map<std::wstring, std::wstring, std::less<>>;
    // A key the reference lacks has no counterpart.
    EXPECT_EQ(catalogue.counterparts(L"chinese", L"english"), (Map{{L"下载", L"Download"}}));
    EXPECT_EQ(catalogue.counterparts(L"english", L"english"), Map{});
    EXPECT_EQ(catalogue.counterparts(L"chinese", L"klingon"), Map{});
    EXPECT_EQ(catalogue.counterparts(L"klingon", L"english"), Map{});
}

}  // namespace
