#include "scriptui/protected_call.h"

#include "norvcore/debug_output.h"
#include "platform/utf8_text.h"

namespace {

// The message handler: runs where the error was raised, so the trace is
// still there to be taken. Upvalue 1 is the context.
int describeError(lua_State* L) {
    // Any value may be raised; the box shows its text form.
    const char* message = luaL_tolstring(L, 1, nullptr);
    luaL_traceback(L, L, message, 1);
    const std::string context = lua_tostring(L, lua_upvalueindex(1));
    const std::string trace = lua_tostring(L, -1);
    lua_pop(L, 1);
    NorvDebugOutput::Write(wideFromUtf8(context.empty() ? trace : context + ": " + trace) + L"\n");
    return 1;
}

}  // namespace

bool protectedCall(lua_State* L, int argumentCount, int resultCount, std::string& error,
                   std::wstring_view context) {
    const int handler = lua_gettop(L) - argumentCount;
    lua_pushstring(L, utf8FromWide(context).c_str());
    lua_pushcclosure(L, describeError, 1);
    lua_insert(L, handler);
    const int status = lua_pcall(L, argumentCount, resultCount, handler);
    if (status != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        error = text != nullptr ? text : "";
        lua_settop(L, handler - 1);
        return false;
    }
    lua_remove(L, handler);
    return true;
}
