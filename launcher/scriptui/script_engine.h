// The script UI layer's process-wide state behind the XL_, XLUE_ and XLLRT_
// functions: graphic settings, package search folders, loaded packages, and
// the default environment with its runtime. Internal to launcher/scriptui/.
// UI thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scriptui/layout_window.h"
#include "scriptui/lua_api.h"
#include "scriptui/xl_runtime.h"

struct XLLRTRuntime {
    explicit XLLRTRuntime(XLLRTEnvironment& environment);
    // Closes the Lua state: finalisers of objects that scripts still hold run.
    ~XLLRTRuntime();
    XLLRTRuntime(const XLLRTRuntime&) = delete;
    XLLRTRuntime& operator=(const XLLRTRuntime&) = delete;

    // The runtime whose state (or a thread of it) `L` is.
    static XLLRTRuntime* of(lua_State* L);

    XLLRTEnvironment& environment;
    lua_State* const state;
    std::string lastError;
};

struct XLLRTEnvironment {
    struct GlobalObject {
        void* (*getObject)(void* userData) = nullptr;
        void* userData = nullptr;
        std::string className;
    };

    std::map<std::string, GlobalObject, std::less<>> globals;
    // Created after the environment, so that it can point back at it.
    std::unique_ptr<XLLRTRuntime> runtime;
};

struct XLLRTChunk {
    XLLRTRuntime* runtime = nullptr;
    // Registry reference to the module's environment table; LUA_NOREF when the
    // module failed and `moduleError` says why.
    int module = LUA_NOREF;
    std::string moduleError;
    std::string chunkName;
    std::string functionName;
    // Stack top before preparing; -1 until prepared.
    int preparedTop = -1;
};

// A loaded package and its windows.
struct LoadedPackage {
    std::string name;
    std::vector<std::unique_ptr<LayoutWindow>> windows;
};

class ScriptEngine {
  public:
    // The one state of the process.
    static ScriptEngine& instance();

    // Asserts that the caller is on the thread that started the loader.
    void assertOwnerThread() const;

    // Ends everything (see XLUE_UninitLoader).
    void reset();

    bool showWindows = false;
    std::vector<std::filesystem::path> searchFolders;
    std::vector<std::unique_ptr<LoadedPackage>> packages;
    std::unique_ptr<XLLRTEnvironment> environment;
    std::thread::id owner;

  private:
    ScriptEngine() = default;
    ~ScriptEngine();
};
