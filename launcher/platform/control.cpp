/*
 * Holds a control's state. Each setter compares the new value with the stored one and, only on a
 * real change, stores it and reports it to Window::changed with the control, the property and, for
 * list views, the row and column. Front-ends learn every change through those reports. click
 * applies a user's press the same way: a check box is toggled through setChecked before the
 * handler runs.
 */
#include "platform/control.h"

#include <algorithm>

#include "platform/window.h"

using Property = WindowChange::Property;

Control::Control(Window& owner, ControlKind kind, int id, std::string name, std::wstring caption)
    : window(owner),
      controlKind(kind),
      controlId(id),
      controlName(std::move(name)),
      captionText(std::move(caption)) {}

std::string Control::label() const {
    return controlName.empty() ? std::to_string(controlId) : controlName;
}

void Control::setCaption(std::wstring text) {
    if (text == captionText) {
        return;
    }
    captionText = std::move(text);
    window.changed({this, Property::Caption});
}

void Control::setEnabled(bool on) {
    if (on == isEnabled) {
        return;
    }
    isEnabled = on;
    window.changed({this, Property::Enabled});
}

void Control::setVisible(bool on) {
    if (on == isVisible) {
        return;
    }
    isVisible = on;
    window.changed({this, Property::Visible});
}

void Control::setChecked(bool on) {
    if (on == isChecked) {
        return;
    }
    isChecked = on;
    window.changed({this, Property::Checked});
}

void Control::setRange(int from, int to) {
    // Example: setRange(100, 0) stores low 0 and high 100.
    const int newLow = std::min(from, to);
    const int newHigh = std::max(from, to);
    if (newLow != low || newHigh != high) {
        low = newLow;
        high = newHigh;
        window.changed({this, Property::Range});
    }
    // Runs even when the range is unchanged. Example: the range shrinks to 0..50 while the
    // position is 80, so the position becomes 50 and is reported after the Range change.
    setPosition(pos);
}

void Control::setPosition(int value) {
    // std::clamp needs low <= high, which setRange keeps.
    value = std::clamp(value, low, high);
    if (value == pos) {
        return;
    }
    pos = value;
    window.changed({this, Property::Position});
}

int Control::addColumn(std::wstring text, int width) {
    listColumns.push_back({std::move(text), width});
    const size_t index = listColumns.size() - 1;
    window.changed({this, Property::Column, index});
    return static_cast<int>(index);
}

int Control::addRow(std::vector<std::wstring> cells) {
    rows.push_back(std::move(cells));
    const size_t row = rows.size() - 1;
    // Rows is reported before any cell of the new row. Empty cells get no report, since unset
    // cells read as empty anyway.
    window.changed({this, Property::Rows});
    for (size_t column = 0; column < rows[row].size(); ++column) {
        if (!rows[row][column].empty()) {
            window.changed({this, Property::Cell, row, column});
        }
    }
    return static_cast<int>(row);
}

const std::wstring& Control::cell(size_t row, size_t column) const {
    // A static empty string lets the returned reference stay valid for cells outside the table.
    static const std::wstring none;
    if (row >= rows.size() || column >= rows[row].size()) {
        return none;
    }
    return rows[row][column];
}

bool Control::setCell(size_t row, size_t column, std::wstring text) {
    // The bound is the column count, not the row's cell count. A row shorter than the columns is
    // padded with empty cells up to the column.
    if (row >= rows.size() || column >= listColumns.size()) {
        return false;
    }
    auto& cells = rows[row];
    if (cells.size() <= column) {
        cells.resize(column + 1);
    }
    if (cells[column] != text) {
        cells[column] = std::move(text);
        window.changed({this, Property::Cell, row, column});
    }
    return true;
}

bool Control::pressable() const {
    return controlKind == ControlKind::PushButton || controlKind == ControlKind::CheckBox;
}

bool Control::click() {
    if (!pressable() || !isEnabled || !isVisible) {
        return false;
    }
    if (controlKind == ControlKind::CheckBox) {
        // The toggle is reported before the handler runs, so the handler sees the new state.
        setChecked(!isChecked);
    }
    // A copy: the handler may replace itself.
    if (auto handler = clickHandler) {
        handler();
    }
    return true;
}
