/*
 * Builds the window model that the Win32 view tests show, and reads back what the real windows
 * hold. TestWindow's constructor adds one control of each kind with its caption, place and state.
 * The free functions read the result back through the system: a window's text, a list view cell,
 * and the name, shortcut and value that MSAA reports for a window's client object.
 */
#include "win32_test_window.h"

#include <commctrl.h>
#include <oleacc.h>

TestWindow::TestWindow() {
    window.setBounds({kLeft, kTop, kWidth, kHeight});
    // Ids are given in order of adding, starting at 1: Banner gets 1 and Parts gets 10.
    int id = 0;
    auto add = [&](ControlKind kind, const char* name, const wchar_t* caption,
                   WindowBounds place) -> Control& {
        Control& control = window.addControl(kind, ++id, name, caption);
        control.setPlacement(place);
        return control;
    };
    add(ControlKind::StaticText, "Banner", L"Kestrow Demo & Co", {0, 0, 560, 64});
    add(ControlKind::ReadOnlyEdit, "Folder", L"C:\\Downloads\\中文 é", {24, 128, 384, 30});
    Control& progress = add(ControlKind::ProgressBar, "Progress", L"", {24, 192, 512, 22});
    progress.setRange(0, 10);
    progress.setPosition(3);
    add(ControlKind::CheckBox, "Shutdown", L"Shut down when done", {24, 272, 512, 22})
        .setChecked(true);
    add(ControlKind::PushButton, "FrontPage", L"Front page", {16, 318, 140, 36}).setLink(true);
    Control& start = add(ControlKind::PushButton, "ButtonStart", L"Download", {226, 318, 130, 36});
    start.setPrimary(true);
    start.onClick([this] { startPressed = true; });
    // Install shares Download's place and starts hidden and disabled, so tests can swap the two.
    Control& setup = add(ControlKind::PushButton, "ButtonSetup", L"Install", {226, 318, 130, 36});
    setup.setPrimary(true);
    setup.setEnabled(false);
    setup.setVisible(false);
    add(ControlKind::PushButton, "ButtonStop", L"Stop", {364, 318, 82, 36});
    add(ControlKind::PushButton, "Chinese", L"关闭", {454, 318, 82, 36});
    Control& parts = add(ControlKind::ListView, "Parts", L"Parts", {24, 360, 512, 0});
    parts.addColumn(L"Part", 200);
    parts.addColumn(L"State", 100);
    parts.addRow({L"part 1", L"fetching"});
}

std::wstring windowText(HWND window) {
    // The extra element leaves room for the terminating null. A window with no text gets a
    // one-element buffer and comes back empty.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    // GetWindowTextW returns the count copied without the null, so the resize trims the buffer to
    // the text.
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring listCell(HWND list, int row, int column) {
    // The zeroed buffer makes a failed request return an empty string. Longer text is cut to fit
    // the 256 elements.
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

namespace {

// Takes ownership of a BSTR and frees it. The copy uses SysStringLen rather than the first null,
// and a null BSTR becomes empty.
std::wstring taken(BSTR text) {
    std::wstring copy = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return copy;
}

}  // namespace

AccessibleTexts accessibleTexts(HWND window) {
    AccessibleTexts texts;
    IAccessible* accessible = nullptr;
    // __uuidof: MinGW's import library exports IID_IAccessible as data that
    // a plain reference does not reach.
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&accessible)))) {
        // Leaves found false and all texts empty.
        return texts;
    }
    texts.found = true;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    // CHILDID_SELF asks about the object itself rather than one of its children.
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    // Only S_OK fills a text, so a property the object lacks stays empty.
    if (accessible->get_accName(self, &text) == S_OK) texts.name = taken(text);
    text = nullptr;
    if (accessible->get_accKeyboardShortcut(self, &text) == S_OK) texts.shortcut = taken(text);
    text = nullptr;
    if (accessible->get_accValue(self, &text) == S_OK) texts.value = taken(text);
    // Releases the reference that AccessibleObjectFromWindow handed out.
    accessible->Release();
    return texts;
}
