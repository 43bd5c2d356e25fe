/*
 * Draws the user's window in a terminal with curses and drives it from the keyboard. readAvailable
 * queues keys, dispatchNext handles one per call, and beforeWait repaints only when something has
 * marked the state dirty. State holds the window, the focus, the overlay stack and the key queue.
 * The body shows check boxes, fields and lists; push buttons sit on a bar three rows from the
 * bottom; message boxes and folder dialogs stack on top, and the last one gets the keys. Signals
 * arrive through a SignalWatch and are handled on the UI thread like keys.
 */
#include "platform/terminal_front_end.h"

#include <ncursesw/curses.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <vector>

#include "platform/accelerator_keys.h"
#include "platform/folder_path.h"
#include "platform/primary_button.h"
#include "platform/signal_watch.h"
#include "platform/terminal_device.h"
#include "platform/terminal_text.h"
#include "platform/utf8_text.h"

namespace {

// Codes of keys that get_wch delivers as plain characters rather than as KEY_* codes.
constexpr wint_t kEscape = 27;
constexpr wint_t kCtrlC = 3;
constexpr wint_t kCtrlU = 21;
constexpr wint_t kTab = 9;
constexpr wint_t kDelete = 127;
constexpr wint_t kCtrlH = 8;

// Window units per character cell: list column widths and screen metrics use them.
constexpr int kUnitsPerColumn = 8;
constexpr int kUnitsPerRow = 16;

// One keystroke as get_wch reported it. `function` keeps KEY_* codes apart from characters that
// have the same number.
struct Key {
    bool function = false;  // a KEY_* code rather than a character
    wint_t code = 0;

    bool is(wint_t character) const { return !function && code == character; }
    bool isFunction(int keyCode) const { return function && code == static_cast<wint_t>(keyCode); }
    // Because nonl() is set, Enter arrives as CR. It can also arrive as LF, or as the keypad's
    // KEY_ENTER.
    bool enter() const { return is(L'\r') || is(L'\n') || isFunction(KEY_ENTER); }
    // Terminals send Backspace as KEY_BACKSPACE, DEL or Ctrl+H, depending on their settings.
    bool backspace() const { return isFunction(KEY_BACKSPACE) || is(kDelete) || is(kCtrlH); }
};

// A modal overlay: a message box or the folder dialog. Its callback is emptied
// once answered; the overlay stays drawn until its loop ends it.
struct Overlay {
    bool folder = false;
    MessageBoxText box;
    std::function<void()> acknowledged;
    std::wstring title;
    FolderAnswer answered;
    std::wstring typed;
    std::wstring note;

    // An overlay is open while it still holds its callback. answer and acknowledge empty the
    // callback, so later keys and close requests pass over the overlay until endOverlay removes
    // it.
    bool open() const { return folder ? answered != nullptr : acknowledged != nullptr; }
};

// List view column widths are in window units, roughly pixels.
int cellsForColumn(int width) { return std::max(4, width / kUnitsPerColumn); }

// Clips the text to `width` display cells before drawing it. Nothing is drawn for a width of zero
// or less, and callers depend on that as their room shrinks.
void put(int y, int x, std::wstring_view text, int width, attr_t attributes = A_NORMAL) {
    if (width <= 0) {
        return;
    }
    const std::wstring fitted = fitToWidth(text, width);
    attron(attributes);
    mvaddnwstr(y, x, fitted.c_str(), static_cast<int>(fitted.size()));
    attroff(attributes);
}

// Height and width include the border. The inside is blanked so that nothing underneath an overlay
// shows through it.
void drawFrame(int top, int left, int height, int width) {
    mvaddch(top, left, ACS_ULCORNER);
    mvhline(top, left + 1, ACS_HLINE, width - 2);
    mvaddch(top, left + width - 1, ACS_URCORNER);
    mvvline(top + 1, left, ACS_VLINE, height - 2);
    mvvline(top + 1, left + width - 1, ACS_VLINE, height - 2);
    mvaddch(top + height - 1, left, ACS_LLCORNER);
    mvhline(top + height - 1, left + 1, ACS_HLINE, width - 2);
    mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
    for (int y = top + 1; y < top + height - 1; ++y) {
        mvhline(y, left + 1, ' ', width - 2);
    }
}

}  // namespace

// Everything the front-end keeps between calls. `frontEnd` is only asked for caption key hints.
struct TerminalFrontEnd::State {
    State(UiThread& uiThread, const FrontEnd& owner) : ui(uiThread), frontEnd(owner) {}

    UiThread& ui;
    const FrontEnd& frontEnd;
    SCREEN* screen = nullptr;
    std::unique_ptr<SignalWatch> signals;
    Window* window = nullptr;
    bool shown = false;
    // `focus` is the control the user last moved to. `focusedPrimary` is the primary button last
    // seen, so followPrimary moves the focus only when that answer changes.
    const Control* focus = nullptr;
    const Control* focusedPrimary = nullptr;
    std::vector<Overlay> overlays;
    std::deque<Key> keys;
    // Set by anything that changes what is shown; beforeWait clears it and draws once.
    bool dirty = true;

    // --- what can be pressed, and with which key

    std::vector<Control*> pressables() const {
        std::vector<Control*> found;
        // Nothing is pressable while no window is shown, so keys then press nothing.
        if (!shown) {
            return found;
        }
        // Screen order: check boxes sit in the body, push buttons in the bar below.
        for (const auto& control : window->controls()) {
            if (control->kind() == ControlKind::CheckBox && control->visible()) {
                found.push_back(control.get());
            }
        }
        for (const auto& control : window->controls()) {
            if (control->kind() == ControlKind::PushButton && control->visible()) {
                found.push_back(control.get());
            }
        }
        return found;
    }

    // q is kept for closing.
    Accelerators accelerators() const {
        // Recomputed on every call from the visible pressables, so the keys follow captions and
        // visibility as they change.
        return chooseAccelerators(pressables(), L"q", frontEnd.captionKeyHints());
    }

    // Only enabled pressables take focus. A disabled one is still drawn, but Tab passes over it.
    std::vector<Control*> focusable() const {
        std::vector<Control*> found;
        for (Control* control : pressables()) {
            if (control->enabled()) {
                found.push_back(control);
            }
        }
        return found;
    }

    // The focus is resolved on each call. It is the remembered control if that can still take
    // focus, otherwise the primary button, otherwise the next pressable after the remembered
    // control, otherwise the first candidate.
    Control* focused() const {
        const auto candidates = focusable();
        Control* primary = nullptr;
        for (Control* control : candidates) {
            if (control == focus) {
                return control;
            }
            if (control == focusedPrimary) {
                primary = control;
            }
        }
        if (primary != nullptr) {
            return primary;
        }
        // The focused control went (Download, once pressed): the next one
        // after it, as in the desktop window.
        if (focus != nullptr && shown) {
            if (Control* next = nextPressable(*window, *focus)) {
                return next;
            }
        }
        return candidates.empty() ? nullptr : candidates.front();
    }

    // The focus goes to the primary button when the window appears, and
    // follows it when another one takes over or it comes back.
    void followPrimary() {
        // The focus moves only when the primary itself changes, so a Tab away from an unchanged
        // primary stays put. A primary that disappears leaves the focus where it was.
        const Control* primary = shown ? primaryButton(*window) : nullptr;
        if (primary != focusedPrimary) {
            focusedPrimary = primary;
            if (primary != nullptr) {
                focus = primary;
            }
        }
    }

    void moveFocus(int step) {
        const auto candidates = focusable();
        if (candidates.empty()) {
            return;
        }
        const auto at = std::find(candidates.begin(), candidates.end(), focused());
        const int count = static_cast<int>(candidates.size());
        // Adding count before the modulo lets the index wrap both ways: with 3 candidates, step -1
        // from index 0 gives (0 - 1 + 3) % 3 = 2.
        const int index = (static_cast<int>(at - candidates.begin()) + step + count) % count;
        focus = candidates[index];
    }

    // --- keys

    void handle(const Key& key) {
        // Every key leads to a redraw, even one that changes nothing.
        dirty = true;
        // KEY_RESIZE only marks the screen for redrawing; resize() takes the new size when the
        // signal comes in.
        if (key.isFunction(KEY_RESIZE)) {
            return;
        }
        // While any overlay is up, keys go only to the topmost one, even after it has been
        // answered and is waiting for endOverlay.
        if (!overlays.empty()) {
            handleOverlayKey(overlays.back(), key);
            return;
        }
        if (key.is(L'q') || key.is(L'Q') || key.is(kEscape) || key.is(kCtrlC)) {
            askToClose();
        } else if (key.is(kTab) || key.isFunction(KEY_DOWN) || key.isFunction(KEY_RIGHT)) {
            moveFocus(1);
        } else if (key.isFunction(KEY_BTAB) || key.isFunction(KEY_UP) || key.isFunction(KEY_LEFT)) {
            moveFocus(-1);
        } else if (key.enter() || key.is(L' ')) {
            if (Control* control = focused()) {
                control->click();
            }
        } else if (!key.function) {
            // Any other character is matched against the accelerators without regard to ASCII
            // case. A match moves the focus there and clicks.
            const wchar_t lower = asciiLower(static_cast<wchar_t>(key.code));
            for (const auto& [control, accelerator] : accelerators()) {
                if (accelerator == lower) {
                    focus = control;
                    // Clicking may run a nested loop that changes anything; the
                    // map is not looked at again.
                    control->click();
                    return;
                }
            }
        }
    }

    void handleOverlayKey(Overlay& overlay, const Key& key) {
        // An overlay that has been answered ignores keys, so its callback runs at most once.
        if (!overlay.open()) {
            return;
        }
        if (!overlay.folder) {
            // A message box offers only OK, so every one of these keys acknowledges it.
            if (key.enter() || key.is(L' ') || key.is(kEscape) || key.is(kCtrlC) || key.is(L'o') ||
                key.is(L'O') || key.is(L'q')) {
                acknowledge(overlay);
            }
            return;
        }
        if (key.is(kEscape) || key.is(kCtrlC)) {
            answer(overlay, std::nullopt);
        } else if (key.enter()) {
            // When resolveFolder finds no folder for the typed text, the dialog stays open and
            // shows a note.
            if (auto folder = resolveFolder(utf8FromWide(overlay.typed))) {
                answer(overlay, std::move(folder));
            } else {
                overlay.note = L"Not a folder: " + overlay.typed;
            }
        } else if (key.is(kTab)) {
            // Tab replaces the text with its completion and clears any earlier note.
            overlay.typed = wideFromUtf8(completeFolder(utf8FromWide(overlay.typed)));
            overlay.note.clear();
        } else if (key.backspace()) {
            if (!overlay.typed.empty()) {
                overlay.typed.pop_back();
            }
        } else if (key.is(kCtrlU)) {
            overlay.typed.clear();
        } else if (!key.function && key.code >= 0x20) {
            overlay.typed.push_back(static_cast<wchar_t>(key.code));
        }
    }

    void acknowledge(Overlay& overlay) {
        // The callback is moved to a local and the member is reset before the call. A moved-from
        // std::function is not guaranteed to be empty. The overlay therefore already reads as
        // closed, and the reference is not touched after the call, which may change the overlay
        // stack.
        auto acknowledged = std::move(overlay.acknowledged);
        overlay.acknowledged = nullptr;
        acknowledged();
    }

    // Follows the same order as acknowledge; std::nullopt means the dialog was cancelled.
    void answer(Overlay& overlay, std::optional<std::filesystem::path> folder) {
        auto answered = std::move(overlay.answered);
        overlay.answered = nullptr;
        answered(std::move(folder));
    }

    // q, Esc, Ctrl+C and the signals: the topmost overlay goes first.
    void askToClose() {
        dirty = true;
        if (!overlays.empty()) {
            Overlay& top = overlays.back();
            if (top.open()) {
                // An overlay that has already been answered swallows the request, so a repeated
                // Ctrl+C does not reach the window behind it.
                top.folder ? answer(top, std::nullopt) : acknowledge(top);
            }
            return;
        }
        if (window != nullptr) {
            window->requestClose();
        }
    }

    void resize() {
        // The size is read from the terminal itself, because the watch replaced the library's own
        // resize handling. When stdout is no terminal, curses keeps its current size.
        if (auto size = terminalSizeOf(fileno(stdout))) {
            resize_term(size->rows, size->columns);
        }
        // The terminal has reflowed or cut what was on it: repaint everything.
        clearok(curscr, TRUE);
        dirty = true;
    }

    // --- drawing

    void draw() {
        // The whole screen is rebuilt from state each time; on refresh, curses sends only what
        // differs.
        erase();
        // The cursor stays hidden unless drawFolderDialog shows it for typing.
        curs_set(0);
        if (shown) {
            drawWindow();
        } else {
            put(LINES / 2, 2, L"(no window on screen)", COLS - 4, A_DIM);
        }
        // Overlays are drawn from the bottom up, so the newest one lies on top.
        for (const Overlay& overlay : overlays) {
            overlay.folder ? drawFolderDialog(overlay) : drawMessageBox(overlay);
        }
        refresh();
    }

    void drawWindow() {
        move(0, 0);
        attron(A_REVERSE);
        hline(' ', COLS);
        attroff(A_REVERSE);
        const std::wstring title = fitToWidth(window->title(), COLS - 2);
        // The x position is at least 1, so a title as wide as the screen still starts inside the
        // bar.
        put(0, std::max(1, (COLS - displayWidth(title)) / 2), title, COLS - 2, A_REVERSE | A_BOLD);

        const auto keysOf = accelerators();
        const Control* current = focused();
        const int bodyTop = 2;
        // The title is on row 0 and the body starts at row 2. Buttons sit on barRow and the hint
        // on the last row; with 24 rows, the bar is row 21.
        const int barRow = LINES - 3;
        // Each visible body control that is not a list takes one line, and the lists share the
        // rest. With 24 rows, two such lines and two lists: (21 - 1 - 2 - 2) / 2 = 8 lines each.
        int linesForLists = barRow - 1 - bodyTop;
        int lists = 0;
        for (const auto& control : window->controls()) {
            if (!control->visible() || control->kind() == ControlKind::PushButton) {
                continue;
            }
            if (control->kind() == ControlKind::ListView) {
                ++lists;
            } else {
                --linesForLists;
            }
        }
        // Each list gets at least one line even when the body is full, so later lists may be cut
        // short or skipped.
        const int listHeight = lists == 0 ? 0 : std::max(1, linesForLists / lists);

        int y = bodyTop;
        for (const auto& control : window->controls()) {
            if (!control->visible() || control->kind() == ControlKind::PushButton ||
                y >= barRow - 1) {
                continue;
            }
            if (control->kind() == ControlKind::ListView) {
                // A list is cut to the rows left before barRow - 1.
                drawList(*control, y, std::min(listHeight, barRow - 1 - y));
                y += listHeight;
                continue;
            }
            drawLine(*control, y, keysOf, control.get() == current);
            ++y;
        }

        int x = 1;
        for (const auto& control : window->controls()) {
            if (control->kind() != ControlKind::PushButton || !control->visible()) {
                continue;
            }
            // Buttons are drawn two cells apart, and each advances x by the cells drawPressable
            // reports.
            x += drawPressable(*control, barRow, x, keysOf, control.get() == current) + 2;
        }
        put(LINES - 1, 1, L"Tab: next   Enter: press   key: press button   q: close", COLS - 2,
            A_DIM);
    }

    void drawLine(const Control& control, int y, const Accelerators& keysOf, bool hasFocus) {
        const int width = COLS - 2;
        const attr_t dim = control.enabled() ? A_NORMAL : A_DIM;
        switch (control.kind()) {
            case ControlKind::StaticText:
                put(y, 1, control.caption(), width, dim);
                break;
            case ControlKind::ReadOnlyEdit: {
                // The field is padded to the full width, so the brackets frame a field of fixed
                // size.
                std::wstring field = fitToWidth(control.caption(), width - 2);
                field.append(static_cast<size_t>(std::max(0, width - 2 - displayWidth(field))),
                             L' ');
                put(y, 1, L"[" + field + L"]", width, dim);
                break;
            }
            case ControlKind::CheckBox:
                drawPressable(control, y, 1, keysOf, hasFocus);
                break;
            case ControlKind::ProgressBar: {
                // The span is kept at 1 or more, so an empty range is not divided by zero. With 80
                // columns the bar is 70 cells; position 50 in the range 0..200 fills 50 * 70 / 200
                // = 17 cells and shows 25%.
                const int span = std::max(1, control.rangeHigh() - control.rangeLow());
                const int done = control.position() - control.rangeLow();
                const int barWidth = std::max(1, width - 8);
                // The product is computed in long long, so a large position times the bar width
                // cannot overflow int.
                const int filled = static_cast<int>(static_cast<long long>(done) * barWidth / span);
                const std::wstring bar = std::wstring(static_cast<size_t>(filled), L'#') +
                                         std::wstring(static_cast<size_t>(barWidth - filled), L'.');
                put(y, 1, L"[" + bar + L"] " + std::to_wstring(done * 100 / span) + L"%", width);
                break;
            }
            default:
                break;
        }
    }

    // A push button "< Start >" or a check box "[x] Option"; the accelerator is
    // underlined where the caption has it, else shown in front. Returns the
    // cells used.
    int drawPressable(const Control& control, int y, int x, const Accelerators& keysOf,
                      bool hasFocus) {
        const bool button = control.kind() == ControlKind::PushButton;
        std::wstring caption = control.caption();
        size_t underline = std::wstring::npos;
        if (auto found = keysOf.find(&control); found != keysOf.end()) {
            // The index of the accelerator in the caption, or npos when the caption lacks it.
            underline = acceleratorIndex(caption, found->second);
            if (underline == std::wstring::npos) {
                // As the desktop shows it: "下载(D)".
                underline = caption.size() + 1;
                // The index was taken before this append, so it points at the letter after "(":
                // for a caption of size 2, it is 3.
                caption += std::wstring(L"(") + asciiUpper(found->second) + L")";
            }
        }
        const std::wstring before = button ? L"< " : (control.checked() ? L"[x] " : L"[ ] ");
        const std::wstring after = button ? L" >" : L"";
        attr_t attributes = control.enabled() ? A_NORMAL : A_DIM;
        if (hasFocus) {
            attributes |= A_REVERSE;
        }
        // The room ends one column before the right edge. Each piece is clipped to what is left,
        // so `used` never exceeds the room and the bar cannot run off the screen.
        const int room = COLS - 1 - x;
        int used = 0;
        auto piece = [&](std::wstring_view text, attr_t extra) {
            put(y, x + used, text, room - used, attributes | extra);
            used += std::min(displayWidth(text), std::max(0, room - used));
        };
        piece(before, A_NORMAL);
        if (underline == std::wstring::npos) {
            piece(caption, A_NORMAL);
        } else {
            piece(std::wstring_view(caption).substr(0, underline), A_NORMAL);
            piece(std::wstring_view(caption).substr(underline, 1), A_UNDERLINE | A_BOLD);
            piece(std::wstring_view(caption).substr(underline + 1), A_NORMAL);
        }
        piece(after, A_NORMAL);
        return used;
    }

    void drawList(const Control& list, int top, int height) {
        if (height <= 0) {
            return;
        }
        const auto& columns = list.columns();
        auto drawRow = [&](int y, auto textOf, attr_t attributes) {
            int x = 1;
            // Each column takes its set width in cells, and the last column takes the rest of the
            // row. One cell of each column stays blank as a gap.
            for (size_t column = 0; column < columns.size() && x < COLS - 1; ++column) {
                const bool last = column + 1 == columns.size();
                const int cells = last ? COLS - 1 - x : cellsForColumn(columns[column].width);
                put(y, x, textOf(column), std::min(cells - 1, COLS - 1 - x), attributes);
                x += cells;
            }
        };
        drawRow(
            top, [&](size_t column) { return columns[column].text; }, A_BOLD | A_UNDERLINE);
        // The newest rows matter most: when they do not all fit, show the last.
        const size_t room = static_cast<size_t>(height - 1);
        // For example, 30 rows and a height of 8 leave 7 lines under the header, which show rows
        // 23 to 29.
        const size_t first = list.rowCount() > room ? list.rowCount() - room : 0;
        for (size_t row = first; row < list.rowCount(); ++row) {
            drawRow(
                top + 1 + static_cast<int>(row - first),
                [&](size_t column) { return list.cell(row, column); }, A_NORMAL);
        }
    }

    void drawMessageBox(const Overlay& overlay) {
        // The box is at least 30 cells wide and otherwise the text width plus frame and margins,
        // never wider than the screen. It is 4 rows taller than the wrapped text and capped at
        // LINES - 2.
        const int width = std::min(COLS - 2, std::max(30, displayWidth(overlay.box.text) + 4));
        const auto lines = wrapToWidth(overlay.box.text, width - 4);
        const int height = std::min(LINES - 2, static_cast<int>(lines.size()) + 4);
        const int top = std::max(0, (LINES - height) / 2);
        const int left = std::max(0, (COLS - width) / 2);
        drawFrame(top, left, height, width);
        const std::wstring icon = overlay.box.icon == MessageBoxIcon::Warning ? L"(!) " : L"";
        put(top, left + 2, L" " + icon + overlay.box.caption + L" ", width - 4, A_BOLD);
        // Wrapped lines beyond the box's height are not drawn.
        for (int i = 0; i < static_cast<int>(lines.size()) && i < height - 4; ++i) {
            put(top + 1 + i, left + 2, lines[static_cast<size_t>(i)], width - 4);
        }
        put(top + height - 2, left + (width - 6) / 2, L"< OK >", 6, A_REVERSE);
    }

    void drawFolderDialog(const Overlay& overlay) {
        // The dialog is a fixed 6 rows high and at most 72 cells wide.
        const int width = std::min(COLS - 2, 72);
        const int height = 6;
        const int top = std::max(0, (LINES - height) / 2);
        const int left = std::max(0, (COLS - width) / 2);
        drawFrame(top, left, height, width);
        put(top, left + 2, L" " + overlay.title + L" ", width - 4, A_BOLD);
        // Long paths show their end, where the typing happens.
        const int field = width - 4;
        std::wstring shown = overlay.typed;
        // Characters are dropped from the front until one cell is left for the cursor: a 68-cell
        // field shows the last 67 cells of a longer path.
        while (displayWidth(shown) > field - 1) {
            shown.erase(0, 1);
        }
        put(top + 2, left + 2, shown, field, A_UNDERLINE);
        const std::wstring note =
            overlay.note.empty() ? L"Tab completes, Enter chooses, Esc cancels" : overlay.note;
        put(top + 3, left + 2, note, field, overlay.note.empty() ? A_DIM : A_BOLD);
        // Only the topmost dialog, while still open, shows the cursor, placed after its text where
        // typing goes.
        if (&overlay == &overlays.back() && overlay.open()) {
            curs_set(1);
            move(top + 2, left + 2 + displayWidth(shown));
        }
    }
};

TerminalFrontEnd::TerminalFrontEnd(UiThread& ui) : state(std::make_unique<State>(ui, *this)) {
    // Wide characters are drawn and measured through the C library's locale.
    std::setlocale(LC_CTYPE, "");
    // An MB_CUR_MAX of 1 means a single-byte locale, in which wide characters cannot be drawn;
    // C.UTF-8 is tried instead.
    if (MB_CUR_MAX == 1) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    // A null type makes newterm use the terminal named by TERM.
    state->screen = newterm(nullptr, stdout, stdin);
    if (state->screen == nullptr) {
        throw std::runtime_error("the terminal cannot be used (is TERM set?)");
    }
    // cbreak passes keys on at once, and noecho keeps them off the screen. nonl leaves Enter as
    // CR, and keypad turns escape sequences into KEY_* codes. With nodelay, get_wch returns ERR
    // when no key is waiting. The short escape delay lets a lone Esc arrive quickly.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    // Installed after newterm, so they take over from the library's own handlers
    // and are the ones restored when this front-end goes.
    state->signals = std::make_unique<SignalWatch>(
        std::vector{SignalWatch::Signal::Interrupt, SignalWatch::Signal::Terminate,
                    SignalWatch::Signal::TerminalResized},
        [this](SignalWatch::Signal signal) {
            signal == SignalWatch::Signal::TerminalResized ? state->resize() : state->askToClose();
        });
    // Both sources are registered only after the screen and the watch exist, so the loop never
    // polls a half-built front-end.
    ui.addEventSource(this);
    ui.addEventSource(state->signals.get());
}

TerminalFrontEnd::~TerminalFrontEnd() {
    // Unregistering comes first, so the loop never polls either source again. The watch then goes,
    // which puts back the handlers it replaced; after that, the terminal is restored and the
    // screen freed.
    state->ui.removeEventSource(state->signals.get());
    state->ui.removeEventSource(this);
    state->signals.reset();
    endwin();
    delscreen(state->screen);
}

// A new window starts the focus afresh at its primary button. A window that is not on screen is
// kept, and the placeholder is drawn instead.
void TerminalFrontEnd::userWindowChanged(Window* window, bool onScreen) {
    state->window = window;
    state->shown = window != nullptr && onScreen;
    state->focus = nullptr;
    state->focusedPrimary = nullptr;
    state->followPrimary();
    state->dirty = true;
}

void TerminalFrontEnd::userWindowUpdated(const WindowChange& change) {
    // Only changes to Enabled or Visible can change the primary button; every change leads to a
    // redraw.
    if (change.property == WindowChange::Property::Enabled ||
        change.property == WindowChange::Property::Visible) {
        state->followPrimary();
    }
    state->dirty = true;
}

void TerminalFrontEnd::beginMessageBox(const MessageBoxText& box,
                                       std::function<void()> acknowledged) {
    // The box goes on top of the stack and takes all keys until endOverlay removes it.
    Overlay overlay;
    overlay.box = box;
    overlay.acknowledged = std::move(acknowledged);
    state->overlays.push_back(std::move(overlay));
    state->dirty = true;
}

void TerminalFrontEnd::beginFolderDialog(const std::wstring& title, FolderAnswer answered) {
    Overlay overlay;
    overlay.folder = true;
    overlay.title = title;
    overlay.answered = std::move(answered);
    const char* home = std::getenv("HOME");
    // The dialog starts at HOME followed by a slash, or at "/" when HOME is not set.
    overlay.typed = home != nullptr ? wideFromUtf8(home) + L"/" : L"/";
    state->overlays.push_back(std::move(overlay));
    state->dirty = true;
}

void TerminalFrontEnd::endOverlay() {
    // Removes the topmost overlay, whether or not it has been answered.
    if (!state->overlays.empty()) {
        state->overlays.pop_back();
    }
    state->dirty = true;
}

ScreenMetrics TerminalFrontEnd::screen() const {
    ScreenMetrics metrics;
    // Reports the terminal in window units: 80 by 24 cells give 640 by 384, a work area 368 high
    // that leaves out the last row, and the pointer at the centre.
    metrics.width = COLS * kUnitsPerColumn;
    metrics.height = LINES * kUnitsPerRow;
    metrics.workArea = {0, 0, metrics.width, std::max(0, LINES - 1) * kUnitsPerRow};
    metrics.pointerX = metrics.width / 2;
    metrics.pointerY = metrics.height / 2;
    return metrics;
}

// The loop waits on standard input, where curses reads the keys.
int TerminalFrontEnd::descriptor() const { return fileno(stdin); }

void TerminalFrontEnd::readAvailable() {
    wint_t code = 0;
    int kind;
    // Drains every key that is ready now. With nodelay, get_wch returns ERR once none is left, and
    // KEY_CODE_YES marks a function key.
    while ((kind = get_wch(&code)) != ERR) {
        state->keys.push_back({kind == KEY_CODE_YES, code});
    }
}

// One key per call, so the UI loop can interleave keys with its other events.
bool TerminalFrontEnd::dispatchNext() {
    if (state->keys.empty()) {
        return false;
    }
    const Key key = state->keys.front();
    state->keys.pop_front();
    state->handle(key);
    return true;
}

void TerminalFrontEnd::beforeWait() {
    // Drawing only here, before the loop waits, means a burst of keys and changes costs one
    // repaint; the flag is cleared first.
    if (state->dirty) {
        state->dirty = false;
        state->draw();
    }
}
