// A window model: title, bounds, style and controls, plus the handlers that the
// window's owner (the controller, the script layer) gives it. Front-ends show the
// model through the window system; owners change it and get clicks and close
// requests back. Every member is for the UI thread only; the model remembers the
// thread that created it and asserts it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/control.h"

// App windows have a taskbar button, tool windows do not.
enum class WindowStyle { AppWindow, ToolWindow };

// What changed. For a cell, `index` is the row and `column` the column; for a
// column, `index` is the column.
struct WindowChange {
    enum class Property {
        Title,
        Bounds,
        Style,
        Caption,
        Enabled,
        Visible,
        Checked,
        Range,
        Position,
        Column,
        Rows,
        Cell
    };
    const Control* control = nullptr;  // nullptr: a property of the window itself
    Property property = Property::Title;
    size_t index = 0;
    size_t column = 0;
};

class Window {
  public:
    // Windows are moved out of sight by placing them this far right and down.
    static constexpr int kOffScreen = 9999;

    explicit Window(std::wstring title = {});
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::wstring& title() const { return titleText; }
    void setTitle(std::wstring text);
    const WindowBounds& bounds() const { return box; }
    void setBounds(const WindowBounds& bounds);
    // True when the window's top-left corner is at or past kOffScreen on either
    // axis: such a window exists but is not shown.
    bool isOffScreen() const;
    WindowStyle style() const { return windowStyle; }
    void setStyle(WindowStyle style);

    // The skin's style sheet: a file of Qt style-sheet text whose relative
    // paths start at the file's folder; empty for none. Only the desktop
    // front-end draws with it. Set before the window is opened.
    const std::filesystem::path& styleSheet() const { return skin; }
    void setStyleSheet(std::filesystem::path file) { skin = std::move(file); }
    // The style sheet used instead where the desktop prefers a dark colour
    // scheme; empty for none (the style sheet above serves both).
    const std::filesystem::path& darkStyleSheet() const { return darkSkin; }
    void setDarkStyleSheet(std::filesystem::path file) { darkSkin = std::move(file); }

    // Adds a control; the window owns it and the reference stays valid for the
    // window's life. Ids and names need not be unique; lookups find the first.
    Control& addControl(ControlKind kind, int id, std::string name = {}, std::wstring caption = {});
    // nullptr when there is no such control.
    Control* control(int id) const;
    Control* control(std::string_view name) const;
    const std::vector<std::unique_ptr<Control>>& controls() const { return children; }

    // Close requests come from the user (front-ends) or from the owner. The
    // handler decides what a close does; without one the window ends with code 0.
    void onCloseRequest(std::function<void()> handler) { closeHandler = std::move(handler); }
    void requestClose();

    // Ends the window's modal loop with `code`. A window that is not running one
    // just remembers it; the next modal run starts afresh.
    void end(int code);
    bool ended() const { return hasEnded; }
    int endCode() const { return code; }
    void resetEnd() { hasEnded = false; }

    // The one observer of changes: the window system while the window is open.
    void setObserver(std::function<void(const WindowChange&)> observer);
    // Reports a change to the observer. Controls call it.
    void changed(const WindowChange& change);

  private:
    void assertUiThread() const;

    const std::thread::id owner;
    std::wstring titleText;
    WindowBounds box;
    WindowStyle windowStyle = WindowStyle::AppWindow;
    std::filesystem::path skin;
    std::filesystem::path darkSkin;
    std::vector<std::unique_ptr<Control>> children;
    std::function<void()> closeHandler;
    std::function<void(const WindowChange&)> observer;
    bool hasEnded = false;
    int code = 0;
};
