#include "scriptbridge/script_arg_table.h"

#include "scriptbridge/script_text.h"

void PushArgTable(lua_State* L, const ScriptArgList& args) {
    // A key, a value and a nested table's own slot; each level asks again.
    lua_checkstack(L, 3);
    lua_createtable(L, 0, 0);
    lua_Integer position = 1;
    for (const ScriptArg& arg : args) {
        lua_pushinteger(L, position++);
        if (arg.type == L"string") {
            lua_pushstring(L, ToUtf8(arg.text.c_str()).get());
        } else if (arg.type == L"number") {
            lua_pushnumber(L, arg.number);
        } else {
            PushArgTable(L, arg.children);
        }
        lua_settable(L, -3);
    }
}
