/*
 * Builds and drives a modeless dialog that mirrors a Window model's controls as Win32 child
 * windows. The constructor makes a dialog without controls from an in-memory template. build()
 * then creates one child per model control, in model order, with ids counting from 1000. It stacks
 * the unplaced controls in a column, gathers push buttons into right-aligned rows, and applies the
 * font, positions, title and bounds. Model changes arrive through update() one property at a time,
 * while dialog messages reach respond() through the DWLP_USER pointer and become calls to the
 * pressed and closeRequested callbacks. Sizes are window units scaled by the window's DPI, which
 * WM_DPICHANGED refreshes.
 */
#include "win32/win32_window_view.h"

#include <commctrl.h>

#include <array>
#include <cstring>
#include <string>
#include <stdexcept>

#include "platform/primary_button.h"

using Property = WindowChange::Property;

namespace {

// Child ids count from here, one per control in the model's order; below
// stay the dialog manager's own (IDOK, IDCANCEL).
constexpr int kFirstChildId = 1000;
// Posted to the dialog once a change that took the focus away is done.
constexpr UINT kFocusAfterMessage = WM_APP + 1;

// Window units without a placement, as the Qt window lays them out: a column
// of controls and a closing row of buttons.
constexpr int kMargin = 12;
constexpr int kSpacing = 8;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;
constexpr int kDefaultClientWidth = 480;

// Heights, in window units, of controls that have no placement of their own in the model.
int naturalHeight(ControlKind kind) {
    switch (kind) {
        case ControlKind::ReadOnlyEdit:
            return 24;
        case ControlKind::ListView:
            return 120;
        default:
            return 20;
    }
}

// Tool windows keep off the taskbar, while the others get a taskbar button. WS_EX_CONTROLPARENT
// lets the dialog manager's Tab move into the child windows.
DWORD exStyleFor(WindowStyle style) {
    return WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME |
           (style == WindowStyle::ToolWindow ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW);
}

constexpr DWORD kDialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | DS_MODALFRAME;

// A dialog without controls: the view adds its own, in pixels rather than
// dialog units. DLGTEMPLATE, then no menu, the dialog class and no title.
struct alignas(DWORD) EmptyDialogTemplate {
    // DLGTEMPLATE occupies 9 words, and three zero words follow it for menu, class and title.
    // Value-initialisation leaves the control count and the coordinates at zero; alignas(DWORD)
    // keeps the template DWORD-aligned.
    std::array<WORD, sizeof(DLGTEMPLATE) / sizeof(WORD) + 3> words{};
};

EmptyDialogTemplate emptyDialog(WindowStyle style) {
    EmptyDialogTemplate empty;
    DLGTEMPLATE header{};
    header.style = kDialogStyle;
    header.dwExtendedStyle = exStyleFor(style);
    std::memcpy(empty.words.data(), &header, sizeof header);
    return empty;
}

// The SysLink control draws text inside <a> as a link, so the whole caption becomes one link.
std::wstring linkMarkup(const std::wstring& marked) { return L"<a>" + marked + L"</a>"; }

}  // namespace

Win32WindowView::Win32WindowView(Window& window, Callbacks handlers, const CaptionKeyHints& hints)
    : model(window), callbacks(std::move(handlers)), keyHints(hints) {
    const EmptyDialogTemplate empty = emptyDialog(model.style());
    // The dialog procedure stores `this` and sets `dialog` during WM_INITDIALOG, before this call
    // returns, so messages sent during creation already find the view.
    dialog = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(empty.words.data()),
        nullptr, &Win32WindowView::dialogProcedure, reinterpret_cast<LPARAM>(this));
    if (dialog == nullptr) {
        throw std::runtime_error("the window cannot be made: Windows error " +
                                 std::to_string(GetLastError()));
    }
    // Read from the window that was made, so scaled() matches the monitor it opens on; build()
    // depends on this value.
    dpi = GetDpiForWindow(dialog);
    build();
}

Win32WindowView::~Win32WindowView() {
    // Cleared first, so messages sent during destruction find no view and get default handling.
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    DestroyWindow(dialog);
    if (font != nullptr) {
        DeleteObject(font);
    }
}

// Example: 12 units at 144 DPI give MulDiv(12, 144, 96) = 18 pixels; at 96 DPI, units equal
// pixels.
int Win32WindowView::scaled(int units) const {
    return MulDiv(units, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

HWND Win32WindowView::controlHandle(const Control& control) const {
    const auto found = children.find(&control);
    return found == children.end() ? nullptr : found->second;
}

std::vector<Control*> Win32WindowView::pressables() const {
    // The order the other front-ends give them keys in, so that each control
    // has the same key everywhere.
    std::vector<Control*> found;
    // All check boxes come first, then all push buttons, each group in model order.
    for (ControlKind kind : {ControlKind::CheckBox, ControlKind::PushButton}) {
        for (const auto& control : model.controls()) {
            if (control->kind() == kind) {
                found.push_back(control.get());
            }
        }
    }
    return found;
}

void Win32WindowView::build() {
    const int clientWidth = model.bounds().width > 0 ? model.bounds().width : kDefaultClientWidth;
    int top = kMargin;
    std::vector<const Control*> buttonRow;
    // Lays the gathered buttons out right to left from the right margin, in one row at the current
    // top, then moves top below that row. Example: width 480 with two buttons puts the last at
    // left 368 and the first at 260, and top grows by 36.
    auto closeRow = [&] {
        if (buttonRow.empty()) {
            return;
        }
        int left = clientWidth - kMargin;
        for (auto button = buttonRow.rbegin(); button != buttonRow.rend(); ++button) {
            left -= kButtonWidth;
            laidOut[*button] = {left, top, kButtonWidth, kButtonHeight};
            left -= kSpacing;
        }
        top += kButtonHeight + kSpacing;
        buttonRow.clear();
    };
    int childId = kFirstChildId;
    // Created in document order, which is also the z-order and so the Tab
    // order and the order in which screen readers find labels before fields.
    for (const auto& control : model.controls()) {
        // Ids run in step with the model's index, which is what controlOfChild relies on to map an
        // id back.
        makeControl(*control, childId++);
        // A placed control keeps its own box and ends the pending button row, but takes no room in
        // the column.
        if (control->placement()) {
            closeRow();
        } else if (control->kind() == ControlKind::PushButton) {
            buttonRow.push_back(control.get());
        } else {
            closeRow();
            const int height = naturalHeight(control->kind());
            laidOut[control.get()] = {kMargin, top, clientWidth - 2 * kMargin, height};
            top += height + kSpacing;
        }
    }
    closeRow();
    // Without a model height, the window is as tall as the column reached, which is top after the
    // last row.
    clientSize = {0, 0, clientWidth, model.bounds().height > 0 ? model.bounds().height : top};
    // Relabelling while the controls were made skipped the buttons not yet created; now every
    // button exists and gets its key.
    relabelButtons();
    applyFont();
    // Only now are the children moved out of their zero size, once laidOut is complete.
    placeControls();
    applyWindowProperty(Property::Title);
    applyWindowProperty(Property::Bounds);
}

HWND Win32WindowView::makeControl(Control& control, int childId) {
    const wchar_t* windowClass = WC_BUTTONW;
    DWORD style = WS_CHILD | WS_TABSTOP;
    DWORD exStyle = 0;
    switch (control.kind()) {
        case ControlKind::PushButton:
            // A link push button is a SysLink, whose clicks arrive as WM_NOTIFY rather than
            // BN_CLICKED.
            if (control.link()) {
                windowClass = WC_LINK;
            } else {
                style |= BS_PUSHBUTTON;
            }
            break;
        case ControlKind::CheckBox:
            style |= BS_AUTOCHECKBOX;
            break;
        case ControlKind::StaticText:
            windowClass = WC_STATICW;
            // Plain text: an & in a status line is an ampersand, not a key.
            style = WS_CHILD | SS_LEFT | SS_NOPREFIX;
            break;
        case ControlKind::ReadOnlyEdit:
            windowClass = WC_EDITW;
            style |= ES_READONLY | ES_AUTOHSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::ProgressBar:
            windowClass = PROGRESS_CLASSW;
            style = WS_CHILD;
            break;
        case ControlKind::ListView:
            windowClass = WC_LISTVIEWW;
            style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
            exStyle = WS_EX_CLIENTEDGE;
            break;
    }
    // Made at zero size; placeControls moves it once the layout is known.
    HWND child = CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(childId)),
                                 GetModuleHandleW(nullptr), nullptr);
    if (child == nullptr) {
        throw std::runtime_error("the control " + control.label() +
                                 " cannot be made: Windows error " +
                                 std::to_string(GetLastError()));
    }
    // Recorded before any property is applied, because applyControlProperty finds the child
    // through this map.
    children[&control] = child;
    // Position is not listed because the Range case sets both the range and the position.
    for (Property property : {Property::Caption, Property::Enabled, Property::Visible,
                              Property::Checked, Property::Range}) {
        applyControlProperty(control, {&control, property});
    }
    applyColumns(control);
    applyRows(control);
    return child;
}

Control* Win32WindowView::controlOfChild(int childId) const {
    // Example: id 1003 is the model's fourth control. Ids below 1000 (IDOK, IDCANCEL) or beyond
    // the count give nullptr.
    const int index = childId - kFirstChildId;
    if (index < 0 || static_cast<size_t>(index) >= model.controls().size()) {
        return nullptr;
    }
    return model.controls()[static_cast<size_t>(index)].get();
}

void Win32WindowView::update(const WindowChange& change) {
    if (change.control == nullptr) {
        applyWindowProperty(change.property);
    } else {
        applyControlProperty(*change.control, change);
    }
}

void Win32WindowView::resync(const Control& control) {
    // A BS_AUTOCHECKBOX toggles itself when clicked; this sets it back to the model's checked
    // state.
    if (control.kind() == ControlKind::CheckBox) {
        applyControlProperty(control, {&control, Property::Checked});
    }
}

void Win32WindowView::applyWindowProperty(Property property) {
    switch (property) {
        case Property::Title:
            SetWindowTextW(dialog, model.title().c_str());
            break;
        case Property::Style: {
            // The taskbar reads the style when a window is shown.
            const bool wasShown = visible();
            if (wasShown) {
                ShowWindow(dialog, SW_HIDE);
            }
            SetWindowLongPtrW(dialog, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyleFor(model.style())));
            if (wasShown) {
                ShowWindow(dialog, SW_SHOW);
            }
            break;
        }
        case Property::Bounds:
            placeOnScreen();
            break;
        default:
            break;
    }
}

void Win32WindowView::placeOnScreen() {
    // An off-screen window is neither placed nor shown.
    if (model.isOffScreen()) {
        return;
    }
    const WindowBounds& box = model.bounds();
    // The client size, scaled, is grown by AdjustWindowRectExForDpi to the outer frame, leaving
    // left and top negative by the border and caption sizes.
    RECT frame{0, 0, scaled(box.width > 0 ? box.width : clientSize.width),
               scaled(box.height > 0 ? box.height : clientSize.height)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)),
                             dpi);
    // The model places the window's inside, as the other desktop window does.
    SetWindowPos(dialog, nullptr, scaled(box.left) + frame.left, scaled(box.top) + frame.top,
                 frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowView::placeControls() {
    for (const auto& [control, child] : children) {
        const auto& place = control->placement();
        // A placement from the model takes precedence over the computed layout.
        const WindowBounds box = place ? *place : laidOut[control];
        MoveWindow(child, scaled(box.left), scaled(box.top), scaled(box.width),
                   scaled(box.height), TRUE);
    }
}

void Win32WindowView::applyFont() {
    // The desktop's message font at this window's DPI, as dialogs have.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT previous = font;
    // If the metrics cannot be read, the old font is kept and nothing below changes.
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (font == previous) {
        return;
    }
    for (const auto& entry : children) {
        SendMessageW(entry.second, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // Deleted only after every child has switched to the new font, so no control is left drawing
    // with a deleted one.
    if (previous != nullptr) {
        DeleteObject(previous);
    }
}

void Win32WindowView::dpiChanged(UINT newDpi, const RECT& suggested) {
    dpi = newDpi;
    applyFont();
    placeControls();
    // Windows's suggested rectangle is used as it comes; the frame is not recomputed from the
    // client size.
    SetWindowPos(dialog, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowView::applyControlProperty(const Control& control, const WindowChange& change) {
    HWND child = controlHandle(control);
    // Changes for a control that has no child window yet are ignored; makeControl applies them
    // when it creates that window.
    if (child == nullptr) {
        return;
    }
    switch (change.property) {
        case Property::Caption:
            // Button captions carry access keys, so all buttons are relabelled together, since one
            // new caption can shift another button's key.
            if (control.pressable()) {
                relabelButtons();
            } else {
                // Static texts, the field, and the names screen readers give
                // progress bars and lists.
                SetWindowTextW(child, control.caption().c_str());
            }
            break;
        case Property::Enabled:
        case Property::Visible: {
            const bool focused = GetFocus() == child;
            EnableWindow(child, control.enabled() ? TRUE : FALSE);
            // SW_SHOWNA shows the control without activating anything.
            ShowWindow(child, control.visible() ? SW_SHOWNA : SW_HIDE);
            // The change may have made a different button the primary one, in which case the focus
            // moves to it.
            followPrimary();
            if (focused && !(control.enabled() && control.visible())) {
                // Windows drops the focus of a control that goes; the change
                // that took it away may make another usable (Download off,
                // then Stop on), so the choice waits until the change is done.
                PostMessageW(dialog, kFocusAfterMessage, GetDlgCtrlID(child), 0);
            }
            break;
        }
        case Property::Checked:
            if (control.kind() == ControlKind::CheckBox) {
                SendMessageW(child, BM_SETCHECK, control.checked() ? BST_CHECKED : BST_UNCHECKED,
                             0);
            }
            break;
        case Property::Range:
        case Property::Position:
            if (control.kind() == ControlKind::ProgressBar) {
                // Range and position are both set on either change, so a position outside an old
                // range is not clipped.
                SendMessageW(child, PBM_SETRANGE32, static_cast<WPARAM>(control.rangeLow()),
                             static_cast<LPARAM>(control.rangeHigh()));
                SendMessageW(child, PBM_SETPOS, static_cast<WPARAM>(control.position()), 0);
            }
            break;
        case Property::Column:
            applyColumns(control);
            break;
        case Property::Rows:
            applyRows(control);
            break;
        case Property::Cell:
            if (control.kind() == ControlKind::ListView) {
                // The text stays alive until SendMessageW returns.
                std::wstring text = control.cell(change.index, change.column);
                LVITEMW item{};
                item.iSubItem = static_cast<int>(change.column);
                item.pszText = text.data();
                SendMessageW(child, LVM_SETITEMTEXTW, change.index,
                             reinterpret_cast<LPARAM>(&item));
            }
            break;
        default:
            break;
    }
}

void Win32WindowView::applyColumns(const Control& control) {
    HWND child = controlHandle(control);
    if (control.kind() != ControlKind::ListView || child == nullptr) {
        return;
    }
    // Columns that the header already has are updated and the rest are inserted, so applying the
    // columns again never duplicates one.
    HWND header = reinterpret_cast<HWND>(SendMessageW(child, LVM_GETHEADER, 0, 0));
    const auto shown = static_cast<size_t>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (size_t index = 0; index < control.columns().size(); ++index) {
        std::wstring text = control.columns()[index].text;
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = text.data();
        column.cx = scaled(control.columns()[index].width);
        column.iSubItem = static_cast<int>(index);
        SendMessageW(child, index < shown ? LVM_SETCOLUMNW : LVM_INSERTCOLUMNW, index,
                     reinterpret_cast<LPARAM>(&column));
    }
}

void Win32WindowView::applyRows(const Control& control) {
    HWND child = controlHandle(control);
    if (control.kind() != ControlKind::ListView || child == nullptr) {
        return;
    }
    // Only rows beyond those the list already holds are added; existing rows are left as they are,
    // and no row is removed here.
    for (auto row = static_cast<size_t>(SendMessageW(child, LVM_GETITEMCOUNT, 0, 0));
         row < control.rowCount(); ++row) {
        LVITEMW item{};
        item.iItem = static_cast<int>(row);
        // Inserted with empty text at row `row`; the loop below then fills every column, including
        // column 0.
        SendMessageW(child, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (size_t column = 0; column < control.columns().size(); ++column) {
            std::wstring text = control.cell(row, column);
            item.iSubItem = static_cast<int>(column);
            item.pszText = text.data();
            SendMessageW(child, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        }
    }
}

void Win32WindowView::relabelButtons() {
    // Keys follow the captions, as in the other front-ends: a new caption may
    // move them.
    keysOf = chooseAccelerators(pressables(), L"q", keyHints);
    for (Control* control : pressables()) {
        HWND child = controlHandle(*control);
        if (child == nullptr) {
            continue;  // not made yet: it is labelled once it is
        }
        // A button with no key gets 0, which captionWithMnemonic receives as its key.
        const auto key = keysOf.find(control);
        const std::wstring marked =
            captionWithMnemonic(control->caption(), key == keysOf.end() ? 0 : key->second);
        SetWindowTextW(child, (control->link() ? linkMarkup(marked) : marked).c_str());
    }
}

void Win32WindowView::show() {
    if (model.isOffScreen()) {
        return;
    }
    ShowWindow(dialog, SW_SHOW);
    // Brought to the foreground so the primary button's focus shows at once.
    SetForegroundWindow(dialog);
    focusPrimary();
}

void Win32WindowView::hide() { ShowWindow(dialog, SW_HIDE); }

void Win32WindowView::focusOn(const Control& control) {
    if (HWND child = controlHandle(control)) {
        // The dialog manager's way, which also makes a focused push button
        // the default one that Enter presses.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(child), TRUE);
    }
}

void Win32WindowView::focusPrimary() {
    // Remembered, so that followPrimary moves the focus only when the primary button actually
    // changes.
    focusedPrimary = primaryButton(model);
    if (focusedPrimary != nullptr) {
        focusOn(*focusedPrimary);
    }
}

void Win32WindowView::followPrimary() {
    // While the controls are made one by one, build() focuses once they all
    // exist.
    if (children.size() == model.controls().size() && primaryButton(model) != focusedPrimary) {
        focusPrimary();
    }
}

void Win32WindowView::focusAfter(const Control& gone) {
    // A primary button that came meanwhile has the focus already.
    if (primaryButton(model) != nullptr) {
        return;
    }
    // Without a primary button, the focus goes to the pressable that nextPressable picks after the
    // one that went; if there is none, nothing is focused.
    if (const Control* next = nextPressable(model, gone)) {
        focusOn(*next);
    }
}

INT_PTR CALLBACK Win32WindowView::dialogProcedure(HWND dialog, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The view's pointer arrives as the creation parameter and is kept in DWLP_USER for every
        // later message.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* view = reinterpret_cast<Win32WindowView*>(lParam);
        view->dialog = dialog;
        return FALSE;  // the view sets the focus itself, once its controls exist
    }
    auto* view = reinterpret_cast<Win32WindowView*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages that come before WM_INITDIALOG, or after the destructor cleared the pointer, return
    // FALSE.
    return view == nullptr ? FALSE : view->respond(message, wParam, lParam);
}

INT_PTR Win32WindowView::respond(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // The dialog manager turns Esc into IDCANCEL, while the close button and Alt+F4 arrive
            // as WM_CLOSE; both only ask to close.
            if (LOWORD(wParam) == IDCANCEL) {
                // Esc, as in every dialog.
                callbacks.closeRequested();
                return TRUE;
            }
            if (HIWORD(wParam) == BN_CLICKED) {
                // Clicks from windows that are not model controls fall through to default
                // handling.
                if (Control* control = controlOfChild(LOWORD(wParam))) {
                    callbacks.pressed(*control);
                    return TRUE;
                }
            }
            return FALSE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // NM_CLICK comes from a click and NM_RETURN from Enter on a focused link; only link
            // controls act on them.
            if (header->code == NM_CLICK || header->code == NM_RETURN) {
                Control* control = controlOfChild(static_cast<int>(header->idFrom));
                if (control != nullptr && control->link()) {
                    callbacks.pressed(*control);
                    return TRUE;
                }
            }
            return FALSE;
        }
        case WM_CLOSE:
            // What a close does is the model's owner's decision, made later
            // on the loop.
            callbacks.closeRequested();
            return TRUE;
        case WM_DPICHANGED:
            // HIWORD(wParam) carries the new DPI, and lParam points at the rectangle Windows
            // suggests.
            dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        case kFocusAfterMessage:
            // wParam holds the id of the control that lost the focus, posted earlier by
            // applyControlProperty.
            if (const Control* gone = controlOfChild(static_cast<int>(wParam))) {
                focusAfter(*gone);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
