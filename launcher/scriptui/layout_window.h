// One window of a loaded package: the window model built from its layout
// description, whose controls and close requests call the Lua functions that
// the layout names in the window's script. Internal to launcher/scriptui/.
// UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/window.h"
#include "scriptui/layout_description.h"
#include "scriptui/lua_api.h"

class LayoutWindow {
  public:
    // Builds the model. `layoutFolder` is the folder of the layout file, which
    // the script and style sheet paths are relative to. `globalName` is the
    // name scripts look the window up by.
    LayoutWindow(const LayoutWindowDescription& description,
                 const std::filesystem::path& layoutFolder, std::string globalName);
    LayoutWindow(const LayoutWindow&) = delete;
    LayoutWindow& operator=(const LayoutWindow&) = delete;

    Window& window() { return model; }
    const std::string& globalName() const { return name; }

    // Runs the layout's load function, if it names one.
    void loaded();
    // Opens the window on the current desktop, if there is one; it then stays
    // open until close().
    void show();
    // Makes it the user's window, when it is shown and on screen.
    void bringToFront();
    // Closes it on the current desktop, which must be the one it was shown on;
    // nothing when it is not shown.
    void close();

  private:
    // Calls `function` of the window's script with one argument pushed by
    // `pushArgument`. A missing function is reported to the debug output; a
    // failing one shows the error text in a message box.
    void callScript(const std::string& function,
                    const std::function<void(lua_State*)>& pushArgument);

    Window model;
    const std::string name;
    const std::string onLoad;
    const std::string onClose;
    std::filesystem::path scriptPath;
    bool shown = false;
};
