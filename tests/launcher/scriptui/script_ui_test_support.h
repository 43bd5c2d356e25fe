// Fixtures of the script layer's tests: a front-end that records what it is
// shown and answers its boxes at once, and a sandbox desktop on which the
// layer runs and which it leaves as it found.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/front_end.h"
#include "platform/ui_thread.h"
#include "platform/window_system.h"
#include "scriptui/lua_api.h"
#include "support/debug_output_capture.h"
#include "testkit/sandbox.h"

// Message boxes are acknowledged as soon as they open; the folder dialog
// answers `folderAnswer`.
class RecordingFrontEnd : public FrontEnd {
  public:
    struct Shown {
        Window* window;
        bool onScreen;
        std::wstring title;  // the title when it became the user's window
    };

    void userWindowChanged(Window* window, bool onScreen) override;
    void userWindowUpdated(const WindowChange&) override {}
    void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) override;
    void beginFolderDialog(const std::wstring& title, FolderAnswer answered) override;
    void endOverlay() override {}

    Window* userWindow() const { return shown.empty() ? nullptr : shown.back().window; }

    std::vector<Shown> shown;
    std::vector<MessageBoxText> boxes;
    std::vector<std::wstring> folderQuestions;
    std::optional<std::filesystem::path> folderAnswer;
};

// A UI thread, a window system on the recording front-end made the desktop,
// and a sandbox folder. The script layer is ended with the test.
class ScriptUiTest : public ::testing::Test {
  protected:
    ~ScriptUiTest() override;

    // Writes a file below the sandbox, creating its folders.
    std::filesystem::path write(const std::string& relativePath, const std::string& content);
    // Starts the layer as the launcher does: windows shown, loader started.
    void startLayer();

    testsupport::Sandbox sandbox;
    testsupport::DebugOutputCapture debugOutput;
    UiThread ui;
    RecordingFrontEnd frontEnd;
    WindowSystem windows{ui, frontEnd};
    Desktop desktop{windows};
};

// The outcome of calling one function of a module through a chunk: its first
// result as text (tostring), or the error text when preparing or calling
// failed, or nothing when no chunk could be made.
struct ChunkCall {
    bool made = false;
    bool prepared = false;
    bool called = false;
    std::string text;  // the result, or the last error
};
// Calls `function` of the module at `path` with the given text arguments.
// Checks that the Lua stack is as before once the chunk is released.
ChunkCall callChunk(const std::filesystem::path& path, const std::string& function,
                    const std::vector<std::string>& arguments = {});

// Defines the global Lua function `describe` (support/ui/lua_describe.h).
void installDescribe(lua_State* L);
