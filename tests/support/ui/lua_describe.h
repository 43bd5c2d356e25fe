// A Lua function for the tests of the script window: describe(value) renders
// a value as text, tables as {k=v,...} with the keys in order, strings quoted
// (%q), integers as they are and other numbers with %.14g.
#pragma once

namespace testsupport {

// Lua source that defines the global function `describe`.
extern const char* const kLuaDescribe;

}  // namespace testsupport
