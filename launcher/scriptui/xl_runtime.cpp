/*
 * Serves one default environment held by the script engine, with one runtime and Lua state; any
 * other name yields null. Classes become named metatables whose members run through callMember,
 * and global objects go into the environment's table. A chunk is used in order: create it from a
 * module file, prepare it (pushes the function, records the stack top), push arguments, call
 * XLLRT_LuaCall, take the results, then release it (restores that top, drops the module
 * reference).
 */
#include "scriptui/xl_runtime.h"

#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/utf8_text.h"
#include "scriptui/protected_call.h"
#include "scriptui/script_engine.h"
#include "scriptui/script_module.h"
#include "system/path_ignoring_case.h"

namespace {

XLLRTEnvironment* defaultEnvironment() {
    ScriptEngine& engine = ScriptEngine::instance();
    engine.assertOwnerThread();
    return engine.environment.get();
}

bool isDefaultName(const char* name) { return name == nullptr || *name == '\0'; }

// Calls the member function in upvalue 1. A C++ exception must not cross the
// Lua runtime's frames, so it becomes a Lua error with its text; the error is
// raised once the handler has finished.
int callMember(lua_State* L) {
    const auto member = lua_tocfunction(L, lua_upvalueindex(1));
    try {
        return member(L);
    } catch (const std::exception& failure) {
        lua_pushstring(L, failure.what());
    } catch (...) {
        lua_pushstring(L, "unknown failure in a host method");
    }
    // lua_error is called after the catch blocks have ended, so no C++ handler is still active
    // when the Lua error leaves this function.
    return lua_error(L);
}

// The file's identity: its canonical path, found ignoring letter case.
std::optional<std::filesystem::path> moduleFile(const wchar_t* path) {
    const std::filesystem::path resolved = resolvePathIgnoringCase(utf8FromWide(path));
    std::error_code error;
    if (!std::filesystem::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    // The canonical path makes spellings that differ in case or in . and .. segments name one
    // file, hence one module.
    std::filesystem::path canonical = std::filesystem::canonical(resolved, error);
    if (error) {
        return std::nullopt;
    }
    return canonical;
}

}  // namespace

XLLRTEnvironment* XLLRT_GetEnv(const char* name) {
    return isDefaultName(name) ? defaultEnvironment() : nullptr;
}

XLLRTRuntime* XLLRT_GetRuntime(XLLRTEnvironment* environment, const char* name) {
    if (environment == nullptr || !isDefaultName(name)) {
        return nullptr;
    }
    return environment->runtime.get();
}

lua_State* XLLRT_GetLuaState(XLLRTRuntime* runtime) {
    return runtime == nullptr ? nullptr : runtime->state;
}

int XLLRT_RegisterClass(XLLRTEnvironment* environment, const char* className,
                        const XLLRTClassMember* members, const char* baseClass, int flags) {
    if (environment == nullptr || className == nullptr || members == nullptr ||
        baseClass != nullptr || flags != 0) {
        return 1;
    }
    lua_State* L = environment->runtime->state;
    // luaL_newmetatable reuses an existing metatable of that name, so registering again overwrites
    // its entries, and a fresh methods table replaces __index.
    luaL_newmetatable(L, className);
    lua_newtable(L);  // the methods
    for (const XLLRTClassMember* member = members; member->name != nullptr; ++member) {
        // After the closure is pushed, the metatable sits at -3 and the methods table at -2, so
        // "__gc" goes into the metatable and other names into the methods table.
        const bool metamethod = member->name[0] == '_' && member->name[1] == '_';
        lua_pushcfunction(L, member->function);
        lua_pushcclosure(L, callMember, 1);
        lua_setfield(L, metamethod ? -3 : -2, member->name);
    }
    // The methods table becomes __index, so a field missing on an object is looked up among the
    // methods; popping the metatable then restores the stack.
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return 0;
}

int XLLRT_RegisterGlobalObj(XLLRTEnvironment* environment, const XLLRTGlobalObject* descriptor) {
    if (environment == nullptr || descriptor == nullptr || descriptor->getObject == nullptr ||
        descriptor->objectName == nullptr || descriptor->className == nullptr) {
        return 1;
    }
    // With members null the class is left as it was registered; a failed class registration stops
    // the global from being stored.
    if (descriptor->members != nullptr &&
        XLLRT_RegisterClass(environment, descriptor->className, descriptor->members, nullptr, 0) !=
            0) {
        return 1;
    }
    environment->globals[descriptor->objectName] = {descriptor->getObject, descriptor->userData,
                                                    descriptor->className};
    return 0;
}

int XLLRT_PushXLObject(lua_State* L, const char* className, void* object) {
    *static_cast<void**>(lua_newuserdatauv(L, sizeof(void*), 0)) = object;
    if (className == nullptr) {
        return 1;
    }
    // luaL_getmetatable pushes nil for an unknown class; it is popped, so only the bare userdata
    // remains.
    if (luaL_getmetatable(L, className) != LUA_TTABLE) {
        lua_pop(L, 1);
        return 1;
    }
    lua_setmetatable(L, -2);
    return 0;
}

int XLLRT_CreateChunkFromModule(const wchar_t* chunkName, const wchar_t* path,
                                const char* functionName, XLLRTChunk** chunk) {
    if (chunk == nullptr) {
        return 1;
    }
    *chunk = nullptr;
    XLLRTEnvironment* environment = defaultEnvironment();
    if (environment == nullptr || chunkName == nullptr || path == nullptr ||
        functionName == nullptr) {
        return 1;
    }
    const auto file = moduleFile(path);
    if (!file) {
        return 1;
    }
    XLLRTRuntime& runtime = *environment->runtime;
    lua_State* L = runtime.state;
    auto made = std::make_unique<XLLRTChunk>();
    made->runtime = &runtime;
    made->chunkName = utf8FromWide(chunkName);
    made->functionName = functionName;
    switch (pushModule(L, *file, made->chunkName, made->moduleError)) {
        case ModuleLoad::Unreadable:
        case ModuleLoad::Uncompilable:  // no chunk: callers skip the file
            return 1;
        case ModuleLoad::Failed:
            break;  // the chunk carries the error to whoever prepares it
        case ModuleLoad::Loaded: {
            // The function is only checked for and popped again; the chunk keeps the whole module
            // table, so XLLRT_PrepareChunk looks the name up afresh at each preparation.
            const bool defined = lua_getfield(L, -1, functionName) == LUA_TFUNCTION;
            lua_pop(L, 1);
            if (!defined) {
                lua_pop(L, 1);
                return 1;
            }
            // luaL_ref pops the module table and keeps it alive in the registry until
            // XLLRT_ReleaseChunk.
            made->module = luaL_ref(L, LUA_REGISTRYINDEX);
            break;
        }
    }
    *chunk = made.release();
    return 0;
}

int XLLRT_PrepareChunk(XLLRTRuntime* runtime, XLLRTChunk* chunk) {
    if (runtime == nullptr || chunk == nullptr) {
        return 1;
    }
    if (chunk->runtime != runtime) {
        runtime->lastError = "the chunk belongs to another runtime";
        return 1;
    }
    lua_State* L = runtime->state;
    // The top is recorded before anything is pushed, even when preparation fails. Example: at top
    // 3, the function goes to 4, two arguments bring it to 6, and a call keeping one result leaves
    // 4. Release then sets the top back to 3.
    chunk->preparedTop = lua_gettop(L);
    if (chunk->module == LUA_NOREF) {
        runtime->lastError = chunk->moduleError;
        return 1;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk->module);
    const bool isFunction = lua_getfield(L, -1, chunk->functionName.c_str()) == LUA_TFUNCTION;
    lua_remove(L, -2);
    if (!isFunction) {
        lua_pop(L, 1);
        runtime->lastError = chunk->chunkName + ": " + chunk->functionName + " is not a function";
        return 1;
    }
    return 0;
}

int XLLRT_LuaCall(lua_State* L, int argumentCount, int resultCount, const wchar_t* context) {
    XLLRTRuntime* runtime = XLLRTRuntime::of(L);
    // The stack must hold the function plus its arguments, so two arguments need at least three
    // values.
    if (runtime == nullptr || argumentCount < 0 || lua_gettop(L) < argumentCount + 1) {
        return 1;
    }
    std::string error;
    if (!protectedCall(L, argumentCount, resultCount, error, context != nullptr ? context : L"")) {
        runtime->lastError = std::move(error);
        return 1;
    }
    return 0;
}

const char* XLLRT_GetLastError(lua_State* L) {
    XLLRTRuntime* runtime = XLLRTRuntime::of(L);
    return runtime == nullptr ? "" : runtime->lastError.c_str();
}

int XLLRT_ReleaseChunk(XLLRTChunk* chunk) {
    if (chunk == nullptr) {
        return 1;
    }
    const std::unique_ptr<XLLRTChunk> owned(chunk);
    lua_State* L = chunk->runtime->state;
    // The top is only ever lowered; if the caller already popped below the recorded top, the stack
    // is left alone.
    if (chunk->preparedTop >= 0 && lua_gettop(L) > chunk->preparedTop) {
        lua_settop(L, chunk->preparedTop);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, chunk->module);
    return 0;
}

// The runtime and environment belong to the engine, so both release functions only check the
// handle.
int XLLRT_ReleaseRunTime(XLLRTRuntime* runtime) { return runtime == nullptr ? 1 : 0; }

int XLLRT_ReleaseEnv(XLLRTEnvironment* environment) { return environment == nullptr ? 1 : 0; }
