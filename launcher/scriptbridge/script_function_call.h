// The one way the launcher calls into the window's scripts: a function of
// API.lua by name, with one table of arguments. UI thread; calls may nest
// (a host method called by a script may call another script function).
#pragma once

#include <string>

#include "norvcore/norv_api.h"
#include "scriptbridge/script_arg.h"
#include "scriptui/lua_api.h"

// Calls `name` (UTF-8) of API.lua below `programFolder` with the table of
// `args`; its results are dropped. Nothing happens when the script runtime is
// not started or API.lua (or the function in it) cannot be found. When the
// function fails to prepare or run, the error box shows the runtime's text.
void CallScriptFunction(const std::string& name, const ScriptArgList& args,
                        const std::wstring& programFolder = NorvAPI::GetAppPath());

// The error box: a message box without owner and caption that shows the last
// error of the Lua state, returning once it was acknowledged.
void ShowScriptError(lua_State* L);
