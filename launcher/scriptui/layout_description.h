// What a package's layout file says: its windows, their controls and the Lua
// functions that they call. Read with the engine's XML document. Internal to
// launcher/scriptui/; the format is documented in data/xar/README.md.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/window.h"

struct LayoutControl {
    ControlKind kind = ControlKind::StaticText;
    std::string name;
    std::wstring caption;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    // The window's primary button: it takes the keyboard focus (see
    // Control::setPrimary).
    bool primary = false;
    // A button drawn as a hyperlink (see Control::setLink).
    bool link = false;
    int low = 0;
    int high = 100;
    int position = 0;
    // Function of the window's script called when the control is pressed; may be empty.
    std::string onClick;
    // Where the skin places the control in its window; nothing leaves that to
    // the front-end.
    std::optional<WindowBounds> placement;
};

struct LayoutWindowDescription {
    std::string name;
    std::wstring title;
    WindowBounds bounds;
    // The window's script module, relative to the layout file's folder.
    std::filesystem::path script;
    // Functions of the script called once the window is built, and when the
    // user asks to close it; may be empty.
    std::string onLoad;
    std::string onClose;
    // The skin's style sheet, relative to the layout file's folder; empty for
    // none.
    std::filesystem::path styleSheet;
    // The style sheet for desktops that prefer a dark colour scheme; empty for
    // none.
    std::filesystem::path darkStyleSheet;
    std::vector<LayoutControl> controls;
};

// The windows of the layout file, in document order; nothing when the file
// does not load or breaks the format, with the reason in `error`.
std::optional<std::vector<LayoutWindowDescription>> readLayout(const std::filesystem::path& file,
                                                               std::string& error);
