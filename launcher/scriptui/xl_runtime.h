// The script runtime of the script UI layer: the default environment, its one
// runtime with one Lua state, host classes and global objects that scripts
// reach, and calls of named functions of script modules.
//
// A script module is a Lua file run once per runtime in its own environment
// (a table whose missing names are looked up in the global table), so that
// every file keeps its own functions and local state. A chunk names one
// function of one module; preparing it pushes that function, and values pushed
// next are its arguments for XLLRT_LuaCall.
//
// Calls nest: a host method called by a script may prepare and call another
// chunk on the same Lua state. Everything here is for the UI thread.
#pragma once

#include "scriptui/lua_api.h"

struct XLLRTEnvironment;
struct XLLRTRuntime;
struct XLLRTChunk;

// One entry of a member table: {name, C function, 0}; a table ends with an
// all-zero entry. A C function receives the Lua state with the object as
// argument 1 and returns how many values it pushed. Names that start with
// "__" are metamethods ("__gc" is the finaliser).
struct XLLRTClassMember {
    const char* name;
    lua_CFunction function;
    int reserved;  // 0
};

// A global object: scripts ask GetGlobalObject(objectName) and receive the
// object that getObject(userData) returns, pushed under className, whose
// methods are `members`.
struct XLLRTGlobalObject {
    void* (*getObject)(void* userData);
    void* userData;
    const char* objectName;
    const char* className;
    const XLLRTClassMember* members;
};

// The environment named `name`; null (or "") asks for the default one. Null
// before XLUE_InitLoader and for any other name. The handle stays valid until
// XLUE_UninitLoader; releasing it is the caller's way of saying it is done.
XLLRTEnvironment* XLLRT_GetEnv(const char* name);
// The runtime named `name` of the environment; null (or "") asks for the
// default one. Null for a null environment and any other name.
XLLRTRuntime* XLLRT_GetRuntime(XLLRTEnvironment* environment, const char* name);
// The runtime's Lua state; null for a null runtime.
lua_State* XLLRT_GetLuaState(XLLRTRuntime* runtime);

// Objects pushed under `className` get the members as methods (and "__"
// members as metamethods). A C++ exception that leaves a member becomes a Lua
// error with the exception's text. Registering a class again replaces its members.
// No base class and no flags are supported. Returns 0; 1 for a null
// environment, name or table, a base class or non-zero flags.
int XLLRT_RegisterClass(XLLRTEnvironment* environment, const char* className,
                        const XLLRTClassMember* members, const char* baseClass, int flags);
// Registers the descriptor's class (unless its member table is null: then the
// class keeps what it was registered with) and makes the object reachable
// through GetGlobalObject; a second registration under one name replaces the
// first. The descriptor's texts are copied. Returns 0; 1 for a null
// environment or a descriptor without getter or names.
int XLLRT_RegisterGlobalObj(XLLRTEnvironment* environment, const XLLRTGlobalObject* descriptor);

// Pushes one userdata holding `object` (which may be null); scripts find the
// pointer again with luaL_checkudata(L, index, className). Returns 0 when the
// class is registered; 1 when it is not (the value is pushed without methods).
int XLLRT_PushXLObject(lua_State* L, const char* className, void* object);

// Makes a chunk for the function `functionName` (UTF-8) of the module in the
// file `path`, loading the module into the default runtime on first use
// (paths are matched ignoring letter case; one file is one module whatever
// case its path was written in). `chunkName` names the module in error texts
// ("API.lua:12: ..."). Returns 0 and sets *chunk when the file exists and its
// module defines the function, or when the module failed to compile or run:
// then the chunk carries that error and preparing it fails with the error's
// text. Returns 1 with *chunk null when the runtime does not exist, the file
// cannot be read or the module has no such function.
int XLLRT_CreateChunkFromModule(const wchar_t* chunkName, const wchar_t* path,
                                const char* functionName, XLLRTChunk** chunk);
// Pushes the chunk's function on the runtime's Lua state. Returns 0 when it is
// ready; 1 when the chunk carries a module error, the function has gone, or a
// handle is null or of another runtime (the last error tells why).
int XLLRT_PrepareChunk(XLLRTRuntime* runtime, XLLRTChunk* chunk);
// Calls the function below the top `argumentCount` values, in protected mode,
// leaving `resultCount` results. Returns 0 on success; otherwise the error
// text becomes the last error (the stack trace goes to the debug output,
// headed by `context`) and nothing is left on the stack.
int XLLRT_LuaCall(lua_State* L, int argumentCount, int resultCount, const wchar_t* context);
// The text of the last failed preparation or call on that state (UTF-8);
// empty when there was none. Valid until the next failure or release of the
// runtime.
const char* XLLRT_GetLastError(lua_State* L);

// Frees the chunk and drops what its preparation and the caller left on the
// Lua state above the point where it was prepared (take results first).
// Returns 0; 1 for a null handle.
int XLLRT_ReleaseChunk(XLLRTChunk* chunk);
// The default environment and runtime live until XLUE_UninitLoader, so these
// only end the caller's use of the handle. Return 0; 1 for a null handle.
int XLLRT_ReleaseRunTime(XLLRTRuntime* runtime);
int XLLRT_ReleaseEnv(XLLRTEnvironment* environment);
