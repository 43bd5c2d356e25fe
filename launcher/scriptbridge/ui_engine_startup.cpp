/*
 * Brings up the script window's engine in steps: the graphic library and package loader, the user
 * scripts' RegisterObject functions, and then the layout package from the package search folder.
 * User scripts are found by listing the user script folder, whose name on disk is resolved
 * ignoring case. Each script runs as a separate chunk of the shared runtime.
 */
#include "scriptbridge/ui_engine_startup.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/utf8_text.h"
#include "scriptbridge/script_files.h"
#include "scriptbridge/script_function_call.h"
#include "scriptui/xl_graphic.h"
#include "scriptui/xl_loader.h"
#include "scriptui/xl_runtime.h"
#include "system/path_ignoring_case.h"

namespace {

// The names of the folder's *.lua files, as the file system lists them.
std::vector<std::string> userScriptNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // Any listing error ends the walk and keeps the names found so far, and a folder that cannot
    // be opened gives an empty list.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::error_code typeError;
        // An entry whose type cannot be read counts as not a regular file and is skipped.
        if (!entries->is_regular_file(typeError) ||
            !namesEqualIgnoringCase(entries->path().extension().string(), ".lua")) {
            continue;
        }
        names.push_back(entries->path().filename().string());
    }
    return names;
}

}  // namespace

bool InitUiEngine() {
    XLGraphicParam param;
    XL_PrepareGraphicParam(&param);
    param.showWindows = 1;
    XL_InitGraphicLib(&param);
    XL_SetFreeTypeEnabled(1);
    XLUE_InitLoader(nullptr);
    return true;
}

void LoadUserScripts(const std::wstring& programFolder) {
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    XLLRTRuntime* runtime = XLLRT_GetRuntime(environment, nullptr);
    const std::wstring folder = UserScriptFolder(programFolder);
    // Only the listing uses the resolved folder; the script paths are built from the folder as
    // given, which the script layer matches ignoring case.
    const std::vector<std::string> names =
        userScriptNames(resolvePathIgnoringCase(utf8FromWide(folder)));
    for (const std::string& name : names) {
        const std::wstring wideName = wideFromUtf8(name);
        const std::wstring path = folder + L"/" + wideName;
        lua_State* L = XLLRT_GetLuaState(runtime);
        XLLRTChunk* chunk = nullptr;
        XLLRT_CreateChunkFromModule(wideName.c_str(), path.c_str(), "RegisterObject", &chunk);
        if (chunk == nullptr) {
            continue;
        }
        if (XLLRT_PrepareChunk(runtime, chunk) != 0 || XLLRT_LuaCall(L, 0, 0, path.c_str()) != 0) {
            ShowScriptError(L);
        }
        XLLRT_ReleaseChunk(chunk);
    }
    XLLRT_ReleaseRunTime(runtime);
    XLLRT_ReleaseEnv(environment);
}

bool LoadLayoutPackage(const std::wstring& programFolder) {
    XLUE_AddXARSearchPath(PackageSearchFolder(programFolder).c_str());
    return XLUE_LoadXAR("Kestrow") == 0;
}
