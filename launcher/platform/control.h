// One control of a window model: push button, check box, static text, read-only
// edit, progress bar or list view. The controller and the scripts set its
// properties; front-ends draw them and press it for the user. Every member is
// for the UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_bounds.h"

class Window;

enum class ControlKind { PushButton, CheckBox, StaticText, ReadOnlyEdit, ProgressBar, ListView };

struct ListColumn {
    std::wstring text;
    int width = 0;  // in the window's units; front-ends scale it
};

class Control {
  public:
    // Created by Window::addControl only; owned by its window.
    Control(Window& owner, ControlKind kind, int id, std::string name, std::wstring caption);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlKind kind() const { return controlKind; }
    int id() const { return controlId; }
    const std::string& name() const { return controlName; }
    // The name when there is one, else the id in decimal: how front-ends call it.
    std::string label() const;

    // Setters report a change to the window only when the value changes.
    const std::wstring& caption() const { return captionText; }
    void setCaption(std::wstring text);
    bool enabled() const { return isEnabled; }
    void setEnabled(bool on);
    bool visible() const { return isVisible; }
    void setVisible(bool on);

    // Where the skin places the control in its window, in window units;
    // nothing lets the front-end lay it out. Only the desktop front-end uses it.
    // Set before the window is opened.
    const std::optional<WindowBounds>& placement() const { return place; }
    void setPlacement(const WindowBounds& bounds) { place = bounds; }

    // The window's primary button (Download, then Install in its place): the
    // one that has the keyboard focus when the window appears and whenever
    // another primary button takes over, so that Enter presses it. Set before
    // the window is opened.
    bool primary() const { return isPrimary; }
    void setPrimary(bool on) { isPrimary = on; }

    // A push button that opens a page (the product's front page): front-ends
    // with link controls draw it as a hyperlink; it is pressed like any
    // button. Set before the window is opened.
    bool link() const { return isLink; }
    void setLink(bool on) { isLink = on; }

    // Check box state.
    bool checked() const { return isChecked; }
    void setChecked(bool on);

    // Progress bar: the position is kept inside the range; a range whose ends
    // are given the wrong way round is put in order.
    int rangeLow() const { return low; }
    int rangeHigh() const { return high; }
    int position() const { return pos; }
    void setRange(int from, int to);
    void setPosition(int value);

    // List view. Rows have one cell per column; cells past the given ones are
    // empty.
    const std::vector<ListColumn>& columns() const { return listColumns; }
    // Appends a column; returns its index.
    int addColumn(std::wstring text, int width);
    size_t rowCount() const { return rows.size(); }
    // Appends a row with the given leading cells; returns its index.
    int addRow(std::vector<std::wstring> cells);
    // The text of a cell; empty for a cell outside the table.
    const std::wstring& cell(size_t row, size_t column) const;
    // False, changing nothing, for a cell outside the table.
    bool setCell(size_t row, size_t column, std::wstring text);

    // Push buttons and check boxes can be pressed.
    bool pressable() const;
    void onClick(std::function<void()> handler) { clickHandler = std::move(handler); }
    // Presses the control as the user would: refused (false) unless it is a
    // visible, enabled push button or check box. A check box toggles first; then
    // the click handler runs, if there is one.
    bool click();

  private:
    Window& window;
    const ControlKind controlKind;
    const int controlId;
    const std::string controlName;
    std::wstring captionText;
    std::optional<WindowBounds> place;
    bool isEnabled = true;
    bool isVisible = true;
    bool isChecked = false;
    bool isPrimary = false;
    bool isLink = false;
    int low = 0;
    int high = 100;
    int pos = 0;
    std::vector<ListColumn> listColumns;
    std::vector<std::vector<std::wstring>> rows;
    std::function<void()> clickHandler;
};
