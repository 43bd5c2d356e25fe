/*
 * Holds the shared fixtures. RecordingFrontEnd appends each window change, message box and folder
 * question to its public vectors and answers boxes and dialogs before returning, so a script call
 * that opens one has finished it by the time the call returns. ScriptUiTest writes files below the
 * sandbox, starts the graphics library and loader as the launcher does, and ends the loader in its
 * destructor. callChunk drives one module function through the XLLRT chunk calls and records how
 * far it got. installDescribe runs the describe source in a given Lua state.
 */
#include "script_ui_test_support.h"

#include "platform/utf8_text.h"
#include "scriptui/xl_graphic.h"
#include "scriptui/xl_loader.h"
#include "scriptui/xl_runtime.h"
#include "support/ui/lua_describe.h"

// Stores the title as it is at this moment, or empty for a null window, so later title changes do
// not rewrite the history.
void RecordingFrontEnd::userWindowChanged(Window* window, bool onScreen) {
    shown.push_back({window, onScreen, window != nullptr ? window->title() : L""});
}

void RecordingFrontEnd::beginMessageBox(const MessageBoxText& box,
                                        std::function<void()> acknowledged) {
    boxes.push_back(box);
    // Acknowledged inside the call, so the script that opened the box goes on at once.
    acknowledged();
}

void RecordingFrontEnd::beginFolderDialog(const std::wstring& title, FolderAnswer answered) {
    folderQuestions.push_back(title);
    answered(folderAnswer);
}

// Ends the loader that startLayer or the engine start began.
ScriptUiTest::~ScriptUiTest() { XLUE_UninitLoader(); }

std::filesystem::path ScriptUiTest::write(const std::string& relativePath,
                                          const std::string& content) {
    const std::filesystem::path file = sandbox / relativePath;
    std::filesystem::create_directories(file.parent_path());
    testsupport::writeFile(file, content);
    return file;
}

void ScriptUiTest::startLayer() {
    XLGraphicParam param;
    XL_PrepareGraphicParam(&param);
    param.showWindows = 1;
    XL_InitGraphicLib(&param);
    XLUE_InitLoader(nullptr);
}

ChunkCall callChunk(const std::filesystem::path& path, const std::string& function,
                    const std::vector<std::string>& arguments) {
    ChunkCall outcome;
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    XLLRTRuntime* runtime = XLLRT_GetRuntime(environment, nullptr);
    lua_State* L = XLLRT_GetLuaState(runtime);
    // Falls back to 0 when no Lua state exists.
    const int top = L != nullptr ? lua_gettop(L) : 0;
    const std::wstring widePath = wideFromUtf8(path.string());
    const std::wstring chunkName = wideFromUtf8(path.filename().string());
    XLLRTChunk* chunk = nullptr;
    const int made =
        XLLRT_CreateChunkFromModule(chunkName.c_str(), widePath.c_str(), function.c_str(), &chunk);
    // A zero result and a non-null chunk must agree.
    EXPECT_EQ(made == 0, chunk != nullptr);
    // No chunk: all flags stay false and the text stays empty.
    if (chunk == nullptr) {
        return outcome;
    }
    outcome.made = true;
    outcome.prepared = XLLRT_PrepareChunk(runtime, chunk) == 0;
    if (outcome.prepared) {
        for (const std::string& argument : arguments) {
            lua_pushstring(L, argument.c_str());
        }
        // Pushes the arguments as strings and asks for one result.
        outcome.called = XLLRT_LuaCall(L, static_cast<int>(arguments.size()), 1, L"test") == 0;
    }
    if (outcome.called) {
        outcome.text = luaL_tolstring(L, -1, nullptr);
    } else {
        outcome.text = XLLRT_GetLastError(L);
    }
    XLLRT_ReleaseChunk(chunk);
    // Compares against the top saved before the chunk was made, after the chunk is released.
    EXPECT_EQ(lua_gettop(L), top) << "the chunk left values on the stack";
    return outcome;
}

void installDescribe(lua_State* L) {
    // A failing describe source stops the calling helper here, with the Lua error text as the
    // message.
    ASSERT_EQ(luaL_dostring(L, testsupport::kLuaDescribe), LUA_OK) << lua_tostring(L, -1);
}
