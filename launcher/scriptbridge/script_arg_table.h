// The one argument of every script function the launcher calls: an array
// table built from a ScriptArgList. UI thread (the script runtime's thread).
#pragma once

#include "scriptbridge/script_arg.h"
#include "scriptui/lua_api.h"

// Pushes one table holding the arguments at positions 1 to n: a "string"
// argument as its UTF-8 text, a "number" as a Lua number (fractions kept),
// and any other tag (compared exactly, with case) as a nested table of its
// children. Names are not used.
void PushArgTable(lua_State* L, const ScriptArgList& args);
