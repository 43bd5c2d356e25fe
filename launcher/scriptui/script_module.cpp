#include "scriptui/script_module.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "norvcore/debug_output.h"
#include "platform/utf8_text.h"
#include "scriptui/protected_call.h"

namespace {

// Registry field holding the table of loaded modules, keyed by file.
constexpr const char* kModulesKey = "scriptui.modules";
// Registry field holding the files that did not compile, keyed likewise.
constexpr const char* kUncompilableKey = "scriptui.uncompilable";

bool knownUncompilable(lua_State* L, const std::string& key) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kUncompilableKey);
    const bool known = lua_getfield(L, -1, key.c_str()) != LUA_TNIL;
    lua_pop(L, 2);
    return known;
}

void noteUncompilable(lua_State* L, const std::string& key, const std::string& message) {
    NorvDebugOutput::Write(L"script " + wideFromUtf8(key) + L" skipped: " + wideFromUtf8(message) +
                           L"\n");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kUncompilableKey);
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, key.c_str());
    lua_pop(L, 1);
}

std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return content;
}

// Pushes a new environment table whose missing names come from the globals.
void pushNewEnvironment(lua_State* L) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

}  // namespace

ModuleLoad pushModule(lua_State* L, const std::filesystem::path& file, const std::string& chunkName,
                      std::string& error) {
    const std::string key = file.string();
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kModulesKey);
    if (lua_getfield(L, -1, key.c_str()) == LUA_TTABLE) {
        lua_remove(L, -2);
        return ModuleLoad::Loaded;
    }
    lua_pop(L, 1);
    if (knownUncompilable(L, key)) {
        lua_pop(L, 1);
        return ModuleLoad::Uncompilable;
    }

    const std::optional<std::string> source = readWhole(file);
    if (!source) {
        lua_pop(L, 1);
        return ModuleLoad::Unreadable;
    }
    // Text only: a precompiled chunk could break the state.
    const std::string name = "@" + chunkName;
    if (luaL_loadbufferx(L, source->data(), source->size(), name.c_str(), "t") != LUA_OK) {
        const std::string message = lua_tostring(L, -1);
        lua_pop(L, 2);
        noteUncompilable(L, key, message);
        return ModuleLoad::Uncompilable;
    }
    pushNewEnvironment(L);
    lua_pushvalue(L, -1);
    lua_insert(L, -3);  // modules, environment, body, environment
    // A main chunk's only upvalue is its _ENV.
    lua_setupvalue(L, -2, 1);
    if (!protectedCall(L, 0, 0, error, wideFromUtf8(chunkName))) {
        lua_pop(L, 2);
        return ModuleLoad::Failed;
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, key.c_str());
    lua_remove(L, -2);
    return ModuleLoad::Loaded;
}
