#include "scriptui/script_engine.h"

#include <cassert>
#include <new>

namespace {

// GetGlobalObject(name): the global object registered under that name, nil
// when there is none.
int getGlobalObject(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const auto& globals = XLLRTRuntime::of(L)->environment.globals;
    const auto found = globals.find(std::string_view(name));
    if (found == globals.end()) {
        lua_pushnil(L);
        return 1;
    }
    void* object = found->second.getObject(found->second.userData);
    XLLRT_PushXLObject(L, found->second.className.c_str(), object);
    return 1;
}

}  // namespace

XLLRTRuntime::XLLRTRuntime(XLLRTEnvironment& owner) : environment(owner), state(luaL_newstate()) {
    if (state == nullptr) {
        throw std::bad_alloc();
    }
    luaL_openlibs(state);
    // Threads of the state copy this area, so every thread finds its runtime.
    *static_cast<XLLRTRuntime**>(lua_getextraspace(state)) = this;
    lua_register(state, "GetGlobalObject", getGlobalObject);
}

XLLRTRuntime::~XLLRTRuntime() { lua_close(state); }

XLLRTRuntime* XLLRTRuntime::of(lua_State* L) {
    return L == nullptr ? nullptr : *static_cast<XLLRTRuntime**>(lua_getextraspace(L));
}

ScriptEngine& ScriptEngine::instance() {
    static ScriptEngine engine;
    return engine;
}

ScriptEngine::~ScriptEngine() { reset(); }

void ScriptEngine::assertOwnerThread() const {
    assert(owner == std::thread::id() || owner == std::this_thread::get_id());
}

void ScriptEngine::reset() {
    for (auto& package : packages) {
        for (auto& window : package->windows) {
            window->close();
        }
    }
    // The Lua state goes before the windows: scripts may hold their objects.
    environment.reset();
    packages.clear();
    searchFolders.clear();
    showWindows = false;
    owner = {};
}
