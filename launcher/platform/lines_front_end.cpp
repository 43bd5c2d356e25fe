/*
 * Speaks a line protocol over a LineChannel: each output line is "subject property [value]". When
 * the window is shown its whole state is printed, and each update prints one property. Input lines
 * click controls, ask to close, or answer the folder question. Overlays is a stack with one slot
 * per open overlay: a message box pushes an empty slot, and a folder dialog pushes its callback
 * until it is answered. Interrupt and terminate signals and the end of input become close
 * requests.
 */
#include "platform/lines_front_end.h"

#include <charconv>

#include "platform/folder_path.h"
#include "platform/utf8_text.h"

using Property = WindowChange::Property;

namespace {

// Values are the rest of the line, so what would break a line is escaped.
std::string escaped(const std::wstring& text) {
    // Escaping works on UTF-8 bytes; no multibyte sequence contains these ASCII bytes, so
    // non-ASCII text passes through whole. A backslash becomes two, and a line feed becomes
    // backslash and "n".
    std::string out;
    for (char c : utf8FromWide(text)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string flag(bool on) { return on ? "1" : "0"; }

const char* kindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
            return "button";
        case ControlKind::CheckBox:
            return "checkbox";
        case ControlKind::StaticText:
            return "text";
        case ControlKind::ReadOnlyEdit:
            return "edit";
        case ControlKind::ProgressBar:
            return "progress";
        case ControlKind::ListView:
            return "list";
    }
    // Reached only for a value outside the named kinds; the kind line then has no value.
    return "";
}

bool hasCaption(ControlKind kind) {
    // Progress bars and list views print no caption line; their state goes out as range and
    // position, or as columns, rows and cells.
    return kind != ControlKind::ProgressBar && kind != ControlKind::ListView;
}

}  // namespace

LinesFrontEnd::LinesFrontEnd(UiThread& uiThread, int inputFd, int outputFd, bool closeOnSignals)
    : ui(uiThread), channel(inputFd, outputFd) {
    // The destructor removes this source again, so ui must outlive the front-end.
    ui.addEventSource(this);
    if (closeOnSignals) {
        // Both signals go through askToClose, so Ctrl+C first cancels an open folder question and
        // otherwise asks the window to close.
        signals = std::make_unique<SignalWatch>(
            std::vector{SignalWatch::Signal::Interrupt, SignalWatch::Signal::Terminate},
            [this](SignalWatch::Signal) { askToClose(); });
        ui.addEventSource(signals.get());
    }
}

LinesFrontEnd::~LinesFrontEnd() {
    // The signal watch exists only when closeOnSignals was true.
    if (signals) {
        ui.removeEventSource(signals.get());
    }
    ui.removeEventSource(this);
}

void LinesFrontEnd::bringForward() {
    // An off-screen or absent window gets no "window front" line.
    if (shown) {
        print("window", "front", "");
    }
}

void LinesFrontEnd::userWindowChanged(Window* newWindow, bool onScreen) {
    const bool wasShown = shown;
    window = newWindow;
    shown = newWindow != nullptr && onScreen;
    // window is kept even when not shown, so a close request still reaches an off-screen window;
    // "window hide" is printed only on the change from shown to not shown.
    if (!shown) {
        if (wasShown) {
            print("window", "hide", "");
        }
        return;
    }
    print("window", "show", escaped(window->title()));
    // A null control selects the window branch of printProperty, so the full dump and later
    // updates print the same lines.
    printProperty({nullptr, Property::Bounds});
    printProperty({nullptr, Property::Style});
    for (const auto& control : window->controls()) {
        printControl(*control);
    }
}

void LinesFrontEnd::userWindowUpdated(const WindowChange& change) { printProperty(change); }

void LinesFrontEnd::printControl(const Control& control) {
    // The kind line comes first, so a reader knows which properties follow for that label.
    print(control.label(), "kind", kindName(control.kind()));
    if (hasCaption(control.kind())) {
        printProperty({&control, Property::Caption});
    }
    printProperty({&control, Property::Enabled});
    printProperty({&control, Property::Visible});
    switch (control.kind()) {
        case ControlKind::CheckBox:
            printProperty({&control, Property::Checked});
            break;
        case ControlKind::ProgressBar:
            printProperty({&control, Property::Range});
            printProperty({&control, Property::Position});
            break;
        case ControlKind::ListView:
            // Columns come first, then the row count, then only the nonempty cells, so missing
            // cells mean empty. Example: two rows by three columns with one filled cell print
            // three column lines, one rows line and one cell line.
            for (size_t column = 0; column < control.columns().size(); ++column) {
                printProperty({&control, Property::Column, column});
            }
            printProperty({&control, Property::Rows});
            for (size_t row = 0; row < control.rowCount(); ++row) {
                for (size_t column = 0; column < control.columns().size(); ++column) {
                    if (!control.cell(row, column).empty()) {
                        printProperty({&control, Property::Cell, row, column});
                    }
                }
            }
            break;
        default:
            break;
    }
}

// A property that does not apply to its subject, such as Title on a control, falls to default and
// prints nothing.
void LinesFrontEnd::printProperty(const WindowChange& change) {
    const Control* control = change.control;
    if (control == nullptr) {
        // The window branch reads window, so window changes may come only while a window is set.
        const WindowBounds& box = window->bounds();
        switch (change.property) {
            case Property::Title:
                print("window", "title", escaped(window->title()));
                break;
            case Property::Bounds:
                print("window", "bounds",
                      std::to_string(box.left) + " " + std::to_string(box.top) + " " +
                          std::to_string(box.width) + " " + std::to_string(box.height));
                break;
            case Property::Style:
                print("window", "style",
                      window->style() == WindowStyle::ToolWindow ? "tool" : "app");
                break;
            default:
                break;
        }
        return;
    }
    const std::string name = control->label();
    switch (change.property) {
        case Property::Caption:
            print(name, "caption", escaped(control->caption()));
            break;
        case Property::Enabled:
            print(name, "enabled", flag(control->enabled()));
            break;
        case Property::Visible:
            print(name, "visible", flag(control->visible()));
            break;
        case Property::Checked:
            print(name, "checked", flag(control->checked()));
            break;
        case Property::Range:
            print(name, "range",
                  std::to_string(control->rangeLow()) + " " + std::to_string(control->rangeHigh()));
            break;
        case Property::Position:
            print(name, "position", std::to_string(control->position()));
            break;
        case Property::Column: {
            // For Column, change.index is the column number; for Cell it is the row, and
            // change.column is the column.
            const ListColumn& column = control->columns()[change.index];
            print(name, "column",
                  std::to_string(change.index) + " " + std::to_string(column.width) + " " +
                      escaped(column.text));
            break;
        }
        case Property::Rows:
            print(name, "rows", std::to_string(control->rowCount()));
            break;
        case Property::Cell:
            print(name, "cell",
                  std::to_string(change.index) + " " + std::to_string(change.column) + " " +
                      escaped(control->cell(change.index, change.column)));
            break;
        default:
            break;
    }
}

void LinesFrontEnd::print(const std::string& subject, const std::string& property,
                          const std::string& value) {
    std::string line = subject + " " + property;
    // An empty value drops the separating space, so "window hide" has no trailing blank, and an
    // empty caption prints as just "<label> caption".
    if (!value.empty()) {
        line += " " + value;
    }
    channel.writeLine(line);
}

void LinesFrontEnd::beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) {
    // The empty slot lets endOverlay pop this box's own entry. acknowledged runs before returning,
    // so no input is awaited here.
    overlays.emplace_back();
    print("messagebox", "caption", escaped(box.caption));
    print("messagebox", "icon", box.icon == MessageBoxIcon::Warning ? "warning" : "none");
    print("messagebox", "text", escaped(box.text));
    acknowledged();
}

void LinesFrontEnd::beginFolderDialog(const std::wstring& title, FolderAnswer answered) {
    // The callback stays on top of the stack, and folderQuestionOpen reports true until
    // answerFolder clears it.
    overlays.push_back(std::move(answered));
    print("folder", "ask", escaped(title));
    if (channel.exhausted()) {
        answerFolder(std::nullopt);  // nobody is left to answer
    }
}

void LinesFrontEnd::endOverlay() {
    // Extra calls on an empty stack are tolerated.
    if (!overlays.empty()) {
        overlays.pop_back();
    }
}

bool LinesFrontEnd::folderQuestionOpen() const {
    // Only the top overlay counts: a message box opened over a folder question hides it, and input
    // lines then go to clicks and close instead.
    return !overlays.empty() && overlays.back() != nullptr;
}

void LinesFrontEnd::answerFolder(std::optional<std::filesystem::path> folder) {
    // Taken out first: the answer is given once, and the slot stays until endOverlay.
    FolderAnswer answer = std::move(overlays.back());
    // The null slot marks the question as answered, so a later askToClose goes to the window.
    // Callers must ensure the top slot holds a callback; every caller checks folderQuestionOpen
    // first, except beginFolderDialog, which has just pushed one.
    overlays.back() = nullptr;
    answer(std::move(folder));
}

int LinesFrontEnd::descriptor() const { return channel.inputDescriptor(); }

void LinesFrontEnd::readAvailable() { channel.readAvailable(); }

bool LinesFrontEnd::dispatchNext() {
    // One line per call; true tells the caller that more work may be pending.
    if (auto line = channel.nextLine()) {
        handleLine(*line);
        return true;
    }
    // endOfInputHandled stops the close request from repeating on every later dispatch once input
    // has ended.
    if (channel.exhausted() && !endOfInputHandled) {
        // The input is over: nobody can close the window later, so ask now. An
        // open folder question is cancelled first; the close follows on the next
        // dispatch, once the folder dialog's loop has returned.
        if (!folderQuestionOpen()) {
            // With a question open, this dispatch only cancels it and leaves the flag false. The
            // next dispatch finds no question, sets the flag, and closes the window.
            endOfInputHandled = true;
        }
        askToClose();
        return true;
    }
    return false;
}

void LinesFrontEnd::handleLine(const std::string& line) {
    if (folderQuestionOpen()) {
        // An empty line cancels. Any other line answers too: with the folder, or with nothing
        // after "folder invalid" is printed.
        if (line.empty()) {
            answerFolder(std::nullopt);
            return;
        }
        auto folder = resolveFolder(line);
        if (!folder) {
            print("folder", "invalid", line);
        }
        answerFolder(std::move(folder));
        return;
    }
    const std::string clickPrefix = "click ";
    // Only an exact match closes; "close " with a trailing space is reported as ignored.
    if (line == "close") {
        askToClose();
    } else if (line.compare(0, clickPrefix.size(), clickPrefix) == 0) {
        // The whole line is passed for the ignored message, and the text after "click " is the
        // target.
        click(line, line.substr(clickPrefix.size()));
    } else if (!line.empty()) {
        print("input", "ignored", line);
    }
}

void LinesFrontEnd::click(const std::string& line, const std::string& target) {
    Control* control = nullptr;
    // With no window on screen, every click is ignored.
    if (shown) {
        // Labels are tried first, and a numeric id only when no label matches, so a control
        // labelled "7" wins over id 7. from_chars must consume the whole target, so "7x" is
        // rejected.
        control = window->control(target);
        int id = 0;
        const char* end = target.data() + target.size();
        const auto [stop, error] = std::from_chars(target.data(), end, id);
        if (control == nullptr && error == std::errc{} && stop == end) {
            control = window->control(id);
        }
    }
    // A found control whose click() returns false is reported just like an unknown target.
    if (control == nullptr || !control->click()) {
        print("input", "ignored", line);
    }
}

void LinesFrontEnd::askToClose() {
    // An open folder question is cancelled instead of the window being closed; with no window set
    // there is nothing to close.
    if (folderQuestionOpen()) {
        answerFolder(std::nullopt);
    } else if (window != nullptr) {
        window->requestClose();
    }
}
