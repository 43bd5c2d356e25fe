// Script modules: each Lua file runs once per Lua state, in its own
// environment table that falls back to the global table, and is then found
// again by its file. Internal to launcher/scriptui/. UI thread.
#pragma once

#include <filesystem>
#include <string>

#include "scriptui/lua_api.h"

enum class ModuleLoad { Loaded, Unreadable, Uncompilable, Failed };

// Pushes the environment table of the module in `file` (an existing file's
// canonical path, the module's identity), loading and running the file first
// when this state has not yet done so. `chunkName` names it in error texts.
// Unreadable: the file cannot be read; Uncompilable: it is no Lua text (the
// compiler's message goes to the debug output the first time, and the file is
// not read again by this state); Failed: its body raised an error, whose text
// is in `error` (the module is then tried again next time). Nothing is pushed
// unless Loaded.
ModuleLoad pushModule(lua_State* L, const std::filesystem::path& file, const std::string& chunkName,
                      std::string& error);
