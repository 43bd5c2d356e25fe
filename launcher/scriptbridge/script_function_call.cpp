/*
 * Looks up one function of API.lua through the script runtime's default environment, pushes the
 * argument table and calls the function with one argument and no results. On failure it shows the
 * runtime's last error in a message box.
 */
#include "scriptbridge/script_function_call.h"

#include "platform/desktop.h"
#include "scriptbridge/script_arg_table.h"
#include "scriptbridge/script_files.h"
#include "scriptbridge/script_text.h"
#include "scriptui/xl_runtime.h"

void ShowScriptError(lua_State* L) {
    Desktop::messageBox(FromUtf8(XLLRT_GetLastError(L)), L"", MessageBoxIcon::None);
}

void CallScriptFunction(const std::string& name, const ScriptArgList& args,
                        const std::wstring& programFolder) {
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    XLLRTRuntime* runtime = XLLRT_GetRuntime(environment, nullptr);
    const std::wstring path = ApiScriptPath(programFolder);
    lua_State* L = XLLRT_GetLuaState(runtime);
    XLLRTChunk* chunk = nullptr;
    XLLRT_CreateChunkFromModule(L"API.lua", path.c_str(), name.c_str(), &chunk);
    if (chunk != nullptr) {
        const bool prepared = XLLRT_PrepareChunk(runtime, chunk) == 0;
        PushArgTable(L, args);
        // The short-circuit skips the call when preparing failed, so the error box then shows the
        // preparing error.
        if (!prepared || XLLRT_LuaCall(L, 1, 0, path.c_str()) != 0) {
            ShowScriptError(L);
        }
        XLLRT_ReleaseChunk(chunk);
    }
    XLLRT_ReleaseRunTime(runtime);
    XLLRT_ReleaseEnv(environment);
}
