// Running Lua code in protected mode the way the whole layer does: the error
// becomes a text (whatever value was raised), and the stack trace goes to the
// debug output. Internal to launcher/scriptui/. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "scriptui/lua_api.h"

// Calls the function below the top `argumentCount` values. Returns true on
// success, with `resultCount` results left. On failure nothing is left on the
// stack, `error` holds the error's text, and the debug output gets the text
// with its stack trace, headed by `context` when it is not empty.
bool protectedCall(lua_State* L, int argumentCount, int resultCount, std::string& error,
                   std::wstring_view context);
