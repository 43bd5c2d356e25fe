/*
 * Mirrors one Window model as a Qt widget tree. build makes a widget per control, maps each
 * control to its widget and applies every property once; update later routes each WindowChange to
 * the window or to that control's widget. Clicks, shortcuts and the close button only call the
 * given callbacks, so changes to the model come back through update. Focus follows the model's
 * primary button, and pressable captions get their keys recomputed together.
 */
#include "desktop/desktop_window_widget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "norvcore/debug_output.h"
#include "platform/primary_button.h"

using Property = WindowChange::Property;

namespace {

QString qtText(const std::wstring& text) { return QString::fromStdWString(text); }

// Qt resolves a style sheet's relative url() against the working folder; a skin
// means its own folder.
QString withPathsFrom(const QString& sheet, const QDir& folder) {
    // Group 1 is an optional quote and group 2 the path; \1 requires the same closing quote, so
    // url('a.png') and url(a.png) both yield the path a.png.
    static const QRegularExpression url(R"(url\(\s*(['"]?)([^'")]+)\1\s*\))");
    QString out;
    qsizetype copied = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString path = match.captured(2).trimmed();
        const bool relative = QDir::isRelativePath(path) && !path.startsWith(u':') &&
                              !path.contains(QStringLiteral("://"));
        // Copies unchanged the text between the previous match and this one. Example: url(x.png)
        // in a sheet from folder /s becomes url("/s/x.png").
        out += sheet.mid(copied, match.capturedStart() - copied);
        out += relative ? QStringLiteral("url(\"%1\")").arg(folder.absoluteFilePath(path))
                        : match.captured(0);
        copied = match.capturedEnd();
    }
    // Adds the tail after the last match, or the whole sheet when nothing matched.
    return out + sheet.mid(copied);
}

}  // namespace

DesktopWindowWidget::DesktopWindowWidget(Window& window, Callbacks handlers,
                                         const CaptionKeyHints& hints, bool darkDesktop)
    : model(window), callbacks(std::move(handlers)), keyHints(hints), dark(darkDesktop) {
    build();
    // Focus goes to the primary button here, once every widget exists; followPrimary does nothing
    // while the widgets are still being made.
    focusPrimary();
}

std::vector<Control*> DesktopWindowWidget::pressables() const {
    // The order the terminal gives them keys in, so that each control has the
    // same key in every front-end.
    std::vector<Control*> found;
    // All check boxes come before all push buttons, each group in model order.
    for (ControlKind kind : {ControlKind::CheckBox, ControlKind::PushButton}) {
        for (const auto& control : model.controls()) {
            if (control->kind() == kind) {
                found.push_back(control.get());
            }
        }
    }
    return found;
}

void DesktopWindowWidget::build() {
    // Style sheets select the window itself as #window, its controls by name.
    setObjectName(QStringLiteral("window"));
    auto* column = new QVBoxLayout(this);
    QHBoxLayout* buttonRow = nullptr;
    for (const auto& control : model.controls()) {
        QWidget* widget = makeWidget(*control);
        // A placed control is positioned by setGeometry and is not added to the column, so the
        // layout leaves it alone; it also ends any row of buttons.
        if (const auto& place = control->placement()) {
            widget->setGeometry(place->left, place->top, place->width, place->height);
            buttonRow = nullptr;
        } else if (control->kind() == ControlKind::PushButton) {
            // Consecutive unplaced push buttons share one row, pushed to the right by its leading
            // stretch; any other control closes the row.
            if (buttonRow == nullptr) {
                buttonRow = new QHBoxLayout;
                buttonRow->addStretch(1);
                column->addLayout(buttonRow);
            }
            buttonRow->addWidget(widget);
        } else {
            column->addWidget(widget);
            buttonRow = nullptr;
        }
    }
    // Spare height goes above a closing row of buttons, as in a dialog.
    column->insertStretch(buttonRow != nullptr ? column->count() - 1 : column->count(), 1);

    // Ctrl+Q and Alt+F4 only ask the callback to close; the model decides what happens.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::ALT | Qt::Key_F4)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { callbacks.closeRequested(); });
    }
    // Window properties are applied after the controls, so that Bounds can fall back on the size
    // hint of the finished layout.
    applyWindowProperty(Property::Title);
    applyWindowProperty(Property::Style);
    applyWindowProperty(Property::Bounds);
    applyStyleSheet();
}

// Makes one control's widget and names it after the control for style sheets. It records the
// widget and applies every property once, columns before rows so that each row gets its cells.
QWidget* DesktopWindowWidget::makeWidget(Control& control) {
    QWidget* widget = nullptr;
    switch (control.kind()) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(this);
            // Enter presses the focused button, as in a dialog.
            button->setAutoDefault(true);
            widget = button;
            break;
        }
        case ControlKind::CheckBox:
            widget = new QCheckBox(this);
            break;
        case ControlKind::StaticText: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            widget = label;
            break;
        }
        case ControlKind::ReadOnlyEdit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(true);
            widget = edit;
            break;
        }
        case ControlKind::ProgressBar:
            widget = new QProgressBar(this);
            break;
        case ControlKind::ListView: {
            auto* list = new QTreeWidget(this);
            list->setRootIsDecorated(false);
            // The column count stays 0 until the Column case's setHeaderLabels sets it from the
            // model.
            list->setColumnCount(0);
            widget = list;
            break;
        }
    }
    // QPushButton and QCheckBox are both QAbstractButtons, so either pressable kind reports
    // clicks.
    if (auto* pressable = qobject_cast<QAbstractButton*>(widget)) {
        // `clicked` comes from the user only, never from the model's own changes.
        connect(pressable, &QAbstractButton::clicked, this,
                [this, &control] { callbacks.pressed(control); });
    }
    widget->setObjectName(QString::fromStdString(control.name()));
    // The widget is entered in the map before the properties are applied, since
    // applyControlProperty finds it through widgetOf.
    widgets[&control] = widget;
    const std::vector<Property> properties = {Property::Caption, Property::Enabled,
                                              Property::Visible, Property::Checked,
                                              Property::Range,   Property::Position};
    for (Property property : properties) {
        applyControlProperty(control, {&control, property});
    }
    // One Column change per column: each one refreshes all header labels and sets that column's
    // width.
    for (size_t index = 0; index < control.columns().size(); ++index) {
        applyControlProperty(control, {&control, Property::Column, index});
    }
    // Rows then adds every row the model has, since the list starts empty.
    applyControlProperty(control, {&control, Property::Rows});
    return widget;
}

QWidget* DesktopWindowWidget::widgetOf(const Control& control) const {
    const auto found = widgets.find(&control);
    return found == widgets.end() ? nullptr : found->second;
}

void DesktopWindowWidget::update(const WindowChange& change) {
    if (change.control == nullptr) {
        applyWindowProperty(change.property);
    } else {
        applyControlProperty(*change.control, change);
    }
}

// Puts a check box back to the model's state; the front end calls it when the model's click
// returned false.
void DesktopWindowWidget::resync(const Control& control) {
    if (auto* box = qobject_cast<QCheckBox*>(widgetOf(control))) {
        box->setChecked(control.checked());
    }
}

void DesktopWindowWidget::applyWindowProperty(Property property) {
    switch (property) {
        case Property::Title:
            setWindowTitle(qtText(model.title()));
            break;
        case Property::Style: {
            const bool wasShown = isVisible();
            // A tool window has no taskbar entry. Changing flags hides a shown widget.
            setWindowFlag(Qt::Tool, model.style() == WindowStyle::ToolWindow);
            if (wasShown) {
                show();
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

void DesktopWindowWidget::placeOnScreen() {
    const WindowBounds& box = model.bounds();
    if (model.isOffScreen()) {
        return;
    }
    // A width or height of zero or less means no size was given, so the size hint is used. For
    // example, bounds 100,50,0,0 place a window of the hint's size at 100,50.
    const QSize wanted =
        box.width > 0 && box.height > 0 ? QSize(box.width, box.height) : sizeHint();
    setGeometry(box.left, box.top, wanted.width(), wanted.height());
}

void DesktopWindowWidget::applyControlProperty(const Control& control, const WindowChange& change) {
    QWidget* widget = widgetOf(control);
    if (widget == nullptr) {
        return;
    }
    switch (change.property) {
        case Property::Caption: {
            const std::wstring& caption = control.caption();
            // Pressable captions are set by relabelButtons, for all buttons at once and with their
            // keys.
            if (control.pressable()) {
                relabelButtons();
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setText(qtText(caption));
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                edit->setText(qtText(caption));
                // Shows the start of a long read-only text rather than its end.
                edit->setCursorPosition(0);
            }
            // Screen readers and accessibility tools call a control by its
            // caption, and by its name when it has none.
            widget->setAccessibleName(caption.empty() ? QString::fromStdString(control.label())
                                                      : qtText(caption));
            break;
        }
        case Property::Enabled:
        case Property::Visible: {
            // Focus is read before the change, since disabling or hiding the widget moves the
            // focus away.
            const bool focused = focusWidget() == widget;
            widget->setEnabled(control.enabled());
            widget->setVisible(control.visible());
            // The change may have made another button primary; followPrimary then moves the focus
            // to it.
            followPrimary();
            if (focused && !(control.enabled() && control.visible())) {
                // Qt has moved the focus on already, to the next control that
                // is usable right now; the change that took this one away may
                // make another usable (Download off, then Stop on), so the
                // choice waits until the change is done.
                QTimer::singleShot(0, this, [this, &control] { focusAfter(control); });
            }
            break;
        }
        case Property::Checked:
            if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                box->setChecked(control.checked());
            }
            break;
        case Property::Range:
        case Property::Position:
            if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
                // Range and Position both set the range and the value, so either change leaves the
                // bar consistent.
                bar->setRange(control.rangeLow(), control.rangeHigh());
                bar->setValue(control.position());
            }
            break;
        case Property::Column:
            if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
                QStringList headers;
                for (const ListColumn& column : control.columns()) {
                    headers << qtText(column.text);
                }
                list->setHeaderLabels(headers);
                // change.index picks the column whose width is set; all header labels are
                // refreshed each time.
                list->setColumnWidth(static_cast<int>(change.index),
                                     control.columns()[change.index].width);
            }
            break;
        case Property::Rows:
            if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
                // Only rows past the list's current count are added; changes to rows already shown
                // come as Cell changes. For example, 3 items shown and a rowCount of 5 adds rows 3
                // and 4.
                for (auto row = static_cast<size_t>(list->topLevelItemCount());
                     row < control.rowCount(); ++row) {
                    auto* item = new QTreeWidgetItem(list);
                    for (size_t column = 0; column < control.columns().size(); ++column) {
                        item->setText(static_cast<int>(column), qtText(control.cell(row, column)));
                    }
                }
            }
            break;
        case Property::Cell:
            if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
                // topLevelItem gives nullptr for a row not added yet, and the change is then
                // dropped.
                if (QTreeWidgetItem* item = list->topLevelItem(static_cast<int>(change.index))) {
                    item->setText(static_cast<int>(change.column),
                                  qtText(control.cell(change.index, change.column)));
                }
            }
            break;
        default:
            break;
    }
}

void DesktopWindowWidget::focusPrimary() {
    // focusedPrimary keeps the button that got the focus, so followPrimary acts only when the
    // primary button changes.
    focusedPrimary = primaryButton(model);
    if (QWidget* widget = focusedPrimary ? widgetOf(*focusedPrimary) : nullptr) {
        widget->setFocus(Qt::OtherFocusReason);
    }
}

void DesktopWindowWidget::focusAfter(const Control& gone) {
    // A primary button that came meanwhile has the focus already.
    if (primaryButton(model) != nullptr) {
        return;
    }
    // Otherwise the focus goes to the pressable that nextPressable picks after the one that went
    // away, when it has a widget.
    if (Control* next = nextPressable(model, gone)) {
        if (QWidget* widget = widgetOf(*next)) {
            widget->setFocus(Qt::OtherFocusReason);
        }
    }
}

void DesktopWindowWidget::followPrimary() {
    // During start-up the widgets are made one by one; the constructor
    // focuses once they all exist.
    if (widgets.size() == model.controls().size() && primaryButton(model) != focusedPrimary) {
        focusPrimary();
    }
}

void DesktopWindowWidget::relabelButtons() {
    // Keys follow the captions, as in the terminal: a new caption may move them.
    keysOf = chooseAccelerators(pressables(), L"q", keyHints);
    for (Control* control : pressables()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widgetOf(*control))) {
            const auto key = keysOf.find(control);
            button->setText(
                qtText(captionWithMnemonic(control->caption(),
                                           key == keysOf.end() ? 0 : key->second)));
        }
    }
}

void DesktopWindowWidget::applyStyleSheet() {
    // The dark sheet is used only when the desktop prefers dark and the model names one; otherwise
    // the ordinary sheet is used.
    const std::filesystem::path& file =
        dark && !model.darkStyleSheet().empty() ? model.darkStyleSheet() : model.styleSheet();
    if (file.empty()) {
        return;
    }
    QFile sheet(QString::fromStdString(file.string()));
    if (!sheet.open(QIODevice::ReadOnly)) {
        // An unreadable sheet is logged and skipped, and the window is shown without it.
        NorvDebugOutput::Write(L"style sheet " + file.wstring() + L" not read: " +
                               sheet.errorString().toStdWString() + L"\n");
        return;
    }
    const QDir folder = QFileInfo(sheet).absoluteDir();
    setStyleSheet(withPathsFrom(QString::fromUtf8(sheet.readAll()), folder));
}

void DesktopWindowWidget::closeEvent(QCloseEvent* event) {
    // What a close does is the model's owner's decision, made later on the loop.
    event->ignore();
    callbacks.closeRequested();
}
