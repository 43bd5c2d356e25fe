// The Lua 5.4 C API, for the script UI layer and the code that talks to its
// scripts (host classes, argument tables). The launcher includes Lua's headers
// here and nowhere else.
#pragma once

#include <lua.hpp>
