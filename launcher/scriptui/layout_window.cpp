/*
 * Builds a window model from a layout description and connects its controls' clicks and the
 * window's close request to Lua functions in the window's script. The constructor copies the
 * description into the model and resolves the script and style-sheet paths against the layout
 * folder. The caller runs loaded() once the window is built. show(), bringToFront() and close()
 * drive the current desktop's window system, with the shown flag tracking whether this window is
 * open. Every script call goes through callScript, which makes a chunk for the named function,
 * pushes one object argument (the window or the clicked control) and shows any failure in a
 * message box.
 */
#include "scriptui/layout_window.h"

#include <system_error>

#include "norvcore/debug_output.h"
#include "platform/desktop.h"
#include "platform/utf8_text.h"
#include "scriptui/script_object_classes.h"
#include "scriptui/xl_runtime.h"
#include "system/path_ignoring_case.h"

namespace {

// The style sheet's absolute path, found ignoring letter case; empty when there
// is no such file. A missing style sheet only costs the window its looks, so it
// is told to the debug output rather than stopping the package.
std::filesystem::path findStyleSheet(const std::filesystem::path& file,
                                     const std::string& windowName) {
    const std::filesystem::path found = resolvePathIgnoringCase(file);
    std::error_code error;
    // The error_code overloads make a failing file-system query count as a missing sheet instead
    // of throwing.
    if (std::filesystem::is_regular_file(found, error)) {
        std::filesystem::path absolute = std::filesystem::absolute(found, error);
        if (!error) {
            return absolute;
        }
    }
    NorvDebugOutput::Write(L"window " + wideFromUtf8(windowName) + L": no style sheet " +
                           wideFromUtf8(file.string()) + L"; the window is drawn without one\n");
    return {};
}

}  // namespace

LayoutWindow::LayoutWindow(const LayoutWindowDescription& description,
                           const std::filesystem::path& layoutFolder, std::string globalName)
    : model(description.title),
      name(std::move(globalName)),
      onLoad(description.onLoad),
      onClose(description.onClose) {
    // With no script named, scriptPath stays empty, and any later callScript finds no function.
    if (!description.script.empty()) {
        scriptPath = layoutFolder / description.script;
    }
    model.setBounds(description.bounds);
    if (!description.styleSheet.empty()) {
        model.setStyleSheet(findStyleSheet(layoutFolder / description.styleSheet, name));
    }
    if (!description.darkStyleSheet.empty()) {
        model.setDarkStyleSheet(findStyleSheet(layoutFolder / description.darkStyleSheet, name));
    }
    // Control ids follow document order from 1: the first control gets 1, the second 2.
    int id = 0;
    for (const LayoutControl& spec : description.controls) {
        Control& control = model.addControl(spec.kind, ++id, spec.name, spec.caption);
        control.setEnabled(spec.enabled);
        control.setVisible(spec.visible);
        control.setChecked(spec.checked);
        control.setPrimary(spec.primary);
        control.setLink(spec.link);
        control.setRange(spec.low, spec.high);
        control.setPosition(spec.position);
        if (spec.placement) {
            control.setPlacement(*spec.placement);
        }
        if (!spec.onClick.empty()) {
            // The function name is copied because the constructor only borrows the description,
            // which may be gone by the time the user clicks.
            control.onClick([this, &control, function = spec.onClick] {
                callScript(function, [&control](lua_State* L) {
                    XLLRT_PushXLObject(L, kControlClass, &control);
                });
            });
        }
    }
    // Without a close function the user cannot close the window: what closing
    // means is the scripts' decision.
    model.onCloseRequest([this] {
        if (!onClose.empty()) {
            callScript(onClose,
                       [this](lua_State* L) { XLLRT_PushXLObject(L, kWindowClass, this); });
        }
    });
}

// The constructor does not call this, so the caller decides when the load function runs relative
// to show().
void LayoutWindow::loaded() {
    if (!onLoad.empty()) {
        callScript(onLoad, [this](lua_State* L) { XLLRT_PushXLObject(L, kWindowClass, this); });
    }
}

void LayoutWindow::show() {
    // The shown flag stops a second show() from opening the same model twice.
    if (WindowSystem* windows = Desktop::windows(); windows != nullptr && !shown) {
        windows->open(model);
        shown = true;
    }
}

void LayoutWindow::bringToFront() {
    if (WindowSystem* windows = Desktop::windows(); windows != nullptr && shown) {
        windows->raise(model);
    }
}

void LayoutWindow::close() {
    if (WindowSystem* windows = Desktop::windows(); windows != nullptr && shown) {
        windows->close(model);
    }
    // The flag is cleared even without a desktop, so a later show() opens the window again.
    shown = false;
}

void LayoutWindow::callScript(const std::string& function,
                              const std::function<void(lua_State*)>& pushArgument) {
    const std::wstring path = wideFromUtf8(scriptPath.string());
    const std::wstring chunkName = wideFromUtf8(scriptPath.filename().string());
    XLLRTChunk* chunk = nullptr;
    // A null chunk is reported as a missing function; nothing runs and no environment is acquired.
    XLLRT_CreateChunkFromModule(chunkName.c_str(), path.c_str(), function.c_str(), &chunk);
    if (chunk == nullptr) {
        NorvDebugOutput::Write(L"window " + wideFromUtf8(name) + L": " + chunkName +
                               L" has no function " + wideFromUtf8(function) + L"\n");
        return;
    }
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    XLLRTRuntime* runtime = XLLRT_GetRuntime(environment, nullptr);
    lua_State* L = XLLRT_GetLuaState(runtime);
    // If preparing fails, no argument is pushed and the call is skipped, but the error still
    // reaches the message box.
    bool failed = XLLRT_PrepareChunk(runtime, chunk) != 0;
    if (!failed) {
        pushArgument(L);
        // One argument and no results; the script path is passed to the call as well.
        failed = XLLRT_LuaCall(L, 1, 0, path.c_str()) != 0;
    }
    if (failed) {
        Desktop::messageBox(wideFromUtf8(XLLRT_GetLastError(L)), L"", MessageBoxIcon::None);
    }
    // Released in reverse order of acquisition, whether the call failed or not.
    XLLRT_ReleaseChunk(chunk);
    XLLRT_ReleaseRunTime(runtime);
    XLLRT_ReleaseEnv(environment);
}
