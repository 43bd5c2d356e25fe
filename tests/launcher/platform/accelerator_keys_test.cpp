/*
 * Checks how accelerator keys are chosen and marked. chooseAccelerators maps each pressable
 * control to one key. It skips reserved keys and keys already taken, borrows the letter of an
 * English counterpart through the hints, and falls back to digits. acceleratorIndex finds where a
 * key sits in a caption, and captionWithMnemonic writes the key into the caption with the
 * ampersand convention of toolkits.
 */
#include "platform/accelerator_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"

namespace {

// One table row: the captions in window order, the hints passed along, and the expected keys read
// back in that same order.
struct Case {
    const char* what;
    std::vector<std::wstring> captions;
    CaptionKeyHints hints;
    std::wstring keys;  // one per caption; '-' for none
};

TEST(AcceleratorKeys, CaptionsHintsAndConflictsGiveTheKeysOfTheEnglishWindow) {
    const CaptionKeyHints chinese = {{L"下载", L"Download"},
                                     {L"更改文件夹", L"Change folder"},
                                     {L"关闭", L"Close"},
                                     {L"停止", L"Stop"}};
    // In the first row, "Quit now" cannot take q, which is reserved, so it takes u; Download takes
    // d; Dump finds d and u taken and takes m, giving "udm".
    const std::vector<Case> cases = {
        {"first free letter, q reserved", {L"Quit now", L"Download", L"Dump"}, {}, L"udm"},
        {"Chinese captions take their English counterpart's letter",
         {L"更改文件夹", L"下载", L"停止", L"关闭"},
         chinese,
         L"cdsl"},
        {"the same keys as the English window",
         {L"Change folder", L"Download", L"Stop", L"Close"},
         {},
         L"cdsl"},
        {"without a counterpart, a digit", {L"下载", L"安装"}, {}, L"12"},
        {"a caption with letters of its own keeps them", {L"下载 Kestrow"}, chinese, L"k"},
        {"a counterpart whose letters are taken falls back to a digit",
         {L"Dd", L"下载"},
         {{L"下载", L"D"}},
         L"d1"},
    };
    // A fresh window per row, so control ids start again at 1 and no key carries over from the row
    // before.
    for (const Case& test : cases) {
        Window window;
        std::vector<Control*> pressables;
        int id = 0;
        for (const std::wstring& caption : test.captions) {
            pressables.push_back(
                &window.addControl(ControlKind::PushButton, ++id, std::string(), caption));
        }
        const Accelerators keys = chooseAccelerators(pressables, L"q", test.hints);
        std::wstring got;
        for (Control* control : pressables) {
            const auto found = keys.find(control);
            // A control missing from the map reads as '-', so a control left without a key shows
            // up plainly in the compared string.
            got += found == keys.end() ? L'-' : found->second;
        }
        EXPECT_EQ(got, test.keys) << test.what;
    }
}

TEST(AcceleratorKeys, TheKeySitsOnItsFirstLetterOrAfterTheCaption) {
    // 'f' first appears at index 7 of "Change folder"; a caption without the letter gives npos.
    EXPECT_EQ(acceleratorIndex(L"Change folder", L'f'), 7u);
    EXPECT_EQ(acceleratorIndex(L"Download", L'd'), 0u);
    EXPECT_EQ(acceleratorIndex(L"下载", L'd'), std::wstring::npos);
}

TEST(AcceleratorKeys, CaptionsAreMarkedForToolkits) {
    const struct {
        const wchar_t* caption;
        wchar_t key;
        const wchar_t* marked;
    } cases[] = {
        {L"Download", L'd', L"&Download"},
        {L"Change folder", L'f', L"Change &folder"},
        {L"下载", L'd', L"下载(&D)"},
        {L"Save & run", L'r', L"Save && &run"},
        {L"Q&A", 0, L"Q&&A"},
        {L"", L'1', L"(&1)"},
    };
    // Literal ampersands are doubled so they are not read as mnemonics, as in "Save && &run"; a
    // key of 0 only escapes; a key absent from the caption is appended upper-cased in brackets.
    for (const auto& test : cases) {
        EXPECT_EQ(captionWithMnemonic(test.caption, test.key), test.marked) << test.caption;
    }
}

}  // namespace
