/*
 * Exercises the script runtime layer through its C-style entry points. Environments, runtimes and
 * Lua states exist only after the loader starts, so each test starts it through the fixture,
 * writes Lua files into the sandbox and calls one named function of them. A call runs create,
 * prepare, call and release of a chunk, and the ChunkCall outcome records how far it got plus the
 * returned text or error message. Later tests cover modules loading once per file, per-module
 * globals, nested calls from host methods on one state, stack cleanup on release, class
 * registration with methods and finalisers, and teardown of the loader.
 */
#include "scriptui/xl_runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/utf8_text.h"
#include "script_ui_test_support.h"
#include "scriptui/xl_loader.h"

namespace {

using XlRuntimeTest = ScriptUiTest;

// Before startLayer every lookup yields null and the last error is empty text, so not even a chunk
// can be made; the nullptr arguments ask for the default environment or runtime.
TEST_F(XlRuntimeTest, NothingRunsBeforeTheLoaderStarts) {
    const auto script = write("A.lua", "function F() return 1 end");
    EXPECT_EQ(XLLRT_GetEnv(nullptr), nullptr);
    EXPECT_EQ(XLLRT_GetRuntime(nullptr, nullptr), nullptr);
    EXPECT_EQ(XLLRT_GetLuaState(nullptr), nullptr);
    EXPECT_STREQ(XLLRT_GetLastError(nullptr), "");
    EXPECT_FALSE(callChunk(script, "F").made);

    startLayer();
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    ASSERT_NE(environment, nullptr);
    // An empty name finds the same default environment as nullptr, while any other name finds
    // none.
    EXPECT_EQ(XLLRT_GetEnv(""), environment);
    EXPECT_EQ(XLLRT_GetEnv("other"), nullptr);
    XLLRTRuntime* runtime = XLLRT_GetRuntime(environment, nullptr);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(XLLRT_GetRuntime(environment, "other"), nullptr);
    EXPECT_NE(XLLRT_GetLuaState(runtime), nullptr);
    // After startLayer, the script that could not become a chunk above now returns its value as
    // text.
    EXPECT_EQ(callChunk(script, "F").text, "1");
    // A second start keeps the state the scripts live in.
    XLUE_InitLoader(nullptr);
    EXPECT_EQ(XLLRT_GetLuaState(XLLRT_GetRuntime(XLLRT_GetEnv(nullptr), nullptr)),
              XLLRT_GetLuaState(runtime));
}

// Each row sets where the chain of create, prepare and call stops. A missing file, an absent
// function, a non-function value and a syntax error all stop at creation. An error raised while
// the file's top level runs still makes a chunk but fails preparing, and an error inside F fails
// only the call.
TEST_F(XlRuntimeTest, WhatBecomesAChunkAndHowItFails) {
    startLayer();
    const struct {
        const char* name;
        const char* source;  // nullptr: no file
        bool made;
        bool prepared;
        bool called;
        // Expected prefix of the outcome text; only that many leading characters are compared.
        std::string text;
    } cases[] = {
        {"missing file", nullptr, false, false, false, ""},
        {"no such function", "function G() end", false, false, false, ""},
        {"a value that is not a function", "F = 1", false, false, false, ""},
        {"syntax error: no chunk at all", "F = = 1", false, false, false, ""},
        {"error while loading", "error('at load')", true, false, false, "Case.lua:1: at load"},
        {"error while running", "function F()\n error('boom')\nend", true, true, false,
         "Case.lua:2: boom"},
        {"error value that is no text", "function F() error({}, 0) end", true, true, false,
         "table: "},
        {"success", "function F(a, b) return a .. '+' .. b end", true, true, true, "x+y"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case: a module stays loaded once it loaded.
        const std::string path = "case" + std::to_string(++number) + "/Case.lua";
        if (c.source != nullptr) {
            write(path, c.source);
        }
        // Every case passes "x" and "y", which only the success row uses, giving x+y.
        const ChunkCall outcome = callChunk(sandbox / path, "F", {"x", "y"});
        EXPECT_EQ(outcome.made, c.made);
        EXPECT_EQ(outcome.prepared, c.prepared);
        EXPECT_EQ(outcome.called, c.called);
        // Comparing only a prefix lets the table row match "table: " followed by whatever identity
        // text the conversion appends.
        EXPECT_EQ(outcome.text.substr(0, c.text.size()), c.text);
    }
}

// Both spellings of the path share one loaded copy of the module and its local counter, and Loads
// returning 1 shows the top level ran once. A module whose top level failed is not kept, so
// rewriting Flaky.lua and calling again loads the new text.
TEST_F(XlRuntimeTest, AModuleLoadsOnceAndFailedModulesAreTriedAgain) {
    startLayer();
    write("xar/Pkg/API.lua",
          "loads = (loads or 0) + 1\n"
          "local calls = 0\n"
          "function Count() calls = calls + 1; return calls end\n"
          "function Loads() return loads end\n");
    // Other letter case, same file, same module.
    EXPECT_EQ(callChunk(sandbox / "xar/Pkg/API.lua", "Count").text, "1");
    // This returns 2, not 1, because the local calls counter lives on in the one loaded copy.
    EXPECT_EQ(callChunk(sandbox / "XAR/pkg/api.LUA", "Count").text, "2");
    EXPECT_EQ(callChunk(sandbox / "xar/Pkg/API.lua", "Loads").text, "1");

    const auto flaky = write("Flaky.lua", "error('not yet')");
    // Preparing fails because the top level raises, and nothing of this attempt is cached.
    EXPECT_FALSE(callChunk(flaky, "F").prepared);
    write("Flaky.lua", "function F() return 'now' end");
    EXPECT_EQ(callChunk(flaky, "F").text, "now");
}

// Plain assignments at a module's top level stay private to that module, while assignments through
// _G are seen by every module: B reads nil for Mine but the shared value.
TEST_F(XlRuntimeTest, ModulesKeepTheirNamesToThemselves) {
    startLayer();
    const auto a = write("A.lua",
                         "Mine = 'a'\n_G.Shared = 'for all'\n"
                         "function Read() return tostring(Mine) .. ',' .. tostring(Shared) end");
    const auto b =
        write("B.lua", "function Read() return tostring(Mine) .. ',' .. tostring(Shared) end");
    EXPECT_EQ(callChunk(a, "Read").text, "a,for all");
    EXPECT_EQ(callChunk(b, "Read").text, "nil,for all");
}

// A host object whose method calls a function of another module on the same
// Lua state, from inside the script call that invoked it.
struct Nest {
    // Path of the module that Call loads, as UTF-8 text; it is widened before it reaches the
    // runtime.
    std::string innerScript;
};

// Runs a whole create, prepare, call and release cycle for a function of Inner.lua while the outer
// script's call is still on L. Argument 1 is the object and argument 2 the function name. It
// pushes either the inner result or "failed: " with the last error, so an inner failure reaches
// the outer script as a string, not as a Lua error.
int nestCall(lua_State* L) {
    auto* nest = *static_cast<Nest**>(luaL_checkudata(L, 1, "Test.Nest"));
    const std::string function = luaL_checkstring(L, 2);
    XLLRTRuntime* runtime = XLLRT_GetRuntime(XLLRT_GetEnv(nullptr), nullptr);
    const std::wstring path = wideFromUtf8(nest->innerScript);
    XLLRTChunk* chunk = nullptr;
    // The return code is not checked; if the chunk stays null, the result is the text "no chunk".
    XLLRT_CreateChunkFromModule(L"Inner.lua", path.c_str(), function.c_str(), &chunk);
    std::string result = "no chunk";
    if (chunk != nullptr) {
        // Preparing leaves the function on L, and the comma expression pushes "arg" only once that
        // succeeded, so XLLRT_LuaCall runs with one argument and one result. Either way, the value
        // is read from the top of L.
        const bool ok = XLLRT_PrepareChunk(runtime, chunk) == 0 &&
                        (lua_pushstring(L, "arg"), XLLRT_LuaCall(L, 1, 1, L"nested") == 0);
        // The result is copied into a std::string before XLLRT_ReleaseChunk, because releasing
        // drops the values left above the chunk on L, as ReleasingAChunkDropsWhatWasLeftAboveIt
        // shows; only afterwards is it pushed back.
        result = ok ? lua_tostring(L, -1) : std::string("failed: ") + XLLRT_GetLastError(L);
        XLLRT_ReleaseChunk(chunk);
    }
    lua_pushstring(L, result.c_str());
    return 1;
}

// Returns the pointer given as user data unchanged, so the global object is the very Nest or
// Counter the test owns.
void* nestObject(void* userData) { return userData; }

// Outer calls the host method three times inside one script call. The failing inner call in the
// middle must leave the state usable, so the third call still returns inner(arg). OuterFails
// checks that an outer error after a successful nested call still reports the outer file and
// position.
TEST_F(XlRuntimeTest, CallsNestOnOneState) {
    startLayer();
    Nest nest{write("Inner.lua",
                    "function Inner(x) return 'inner(' .. x .. ')' end\n"
                    "function Failing() error('inner trouble') end")
                  .string()};
    // The member list ends with an entry of null name and null function.
    const XLLRTClassMember members[] = {{"Call", nestCall, 0}, {nullptr, nullptr, 0}};
    // The same name fills both name fields here; scripts fetch the object by that name through
    // GetGlobalObject.
    const XLLRTGlobalObject global = {nestObject, &nest, "Test.Nest", "Test.Nest", members};
    ASSERT_EQ(XLLRT_RegisterGlobalObj(XLLRT_GetEnv(nullptr), &global), 0);
    const auto outer =
        write("Outer.lua",
              "local nest = GetGlobalObject('Test.Nest')\n"
              "function Outer(x)\n"
              "  local first = nest:Call('Inner')\n"
              "  local second = nest:Call('Failing')\n"
              "  return x .. ' ' .. first .. ' ' .. second .. ' ' .. nest:Call('Inner')\n"
              "end\n"
              "function OuterFails() nest:Call('Inner'); error('outer trouble') end");
    EXPECT_EQ(callChunk(outer, "Outer", {"outer"}).text,
              "outer inner(arg) failed: Inner.lua:2: inner trouble inner(arg)");
    const ChunkCall failing = callChunk(outer, "OuterFails");
    EXPECT_FALSE(failing.called);
    EXPECT_EQ(failing.text, "Outer.lua:7: outer trouble");
}

// Preparing leaves one value on the stack, so two more pushes give three above the starting top.
// Releasing the chunk restores the top it had before creation and drops the two integers too. Null
// chunks and a call without its values return 1 and leave the stack as it was.
TEST_F(XlRuntimeTest, ReleasingAChunkDropsWhatWasLeftAboveIt) {
    startLayer();
    const auto script = write("S.lua", "function F() end\nBroken = true\n");
    XLLRTRuntime* runtime = XLLRT_GetRuntime(XLLRT_GetEnv(nullptr), nullptr);
    lua_State* L = XLLRT_GetLuaState(runtime);
    const int top = lua_gettop(L);
    XLLRTChunk* chunk = nullptr;
    ASSERT_EQ(
        XLLRT_CreateChunkFromModule(L"S.lua", wideFromUtf8(script.string()).c_str(), "F", &chunk),
        0);
    ASSERT_EQ(XLLRT_PrepareChunk(runtime, chunk), 0);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_EQ(lua_gettop(L), top + 3);
    EXPECT_EQ(XLLRT_ReleaseChunk(chunk), 0);
    EXPECT_EQ(lua_gettop(L), top);

    EXPECT_EQ(XLLRT_ReleaseChunk(nullptr), 1);
    EXPECT_EQ(XLLRT_PrepareChunk(runtime, nullptr), 1);
    // Nothing was pushed for this call, so the function and its one argument are missing; it fails
    // with 1 and the next check shows it popped nothing.
    EXPECT_EQ(XLLRT_LuaCall(L, 1, 0, L"too few values"), 1);
    EXPECT_EQ(lua_gettop(L), top);
}

// Shared host state for Test.Counter objects: the running sum from Add and the number of finaliser
// calls.
struct Counter {
    int total = 0;
    int finalised = 0;
};

// Adds integer argument 2 to the counter behind the userdata at argument 1 and returns the new
// total. The userdata block holds a Counter pointer, which is why it is dereferenced twice.
int counterAdd(lua_State* L) {
    auto* counter = *static_cast<Counter**>(luaL_checkudata(L, 1, "Test.Counter"));
    counter->total += static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, counter->total);
    return 1;
}

// Registered as __gc, so it runs for each collected userdata of the class; each run adds one to
// finalised on the shared Counter.
int counterFinalise(lua_State* L) {
    (*static_cast<Counter**>(luaL_checkudata(L, 1, "Test.Counter")))->finalised++;
    return 0;
}

// Throws a C++ exception instead of raising a Lua error, so the test can see how the runtime
// passes it to the script.
int counterThrow(lua_State*) { throw std::runtime_error("host trouble"); }

// Lua function PushCounter(name) pushes a host object for the Counter held in its upvalue under
// the given class name, then the integer XLLRT_PushXLObject returned, giving two results.
int pushCounter(lua_State* L) {
    auto* counter = static_cast<Counter*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushinteger(L, XLLRT_PushXLObject(L, luaL_checkstring(L, 1), counter));
    return 2;
}

TEST_F(XlRuntimeTest, ObjectsGetTheMethodsOfTheirClass) {
    startLayer();
    XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
    const XLLRTClassMember members[] = {{"Add", counterAdd, 0},
                                        {"Throw", counterThrow, 0},
                                        {"__gc", counterFinalise, 0},
                                        {nullptr, nullptr, 0}};
    // The first four calls are refused with 1: one names a base class, one has a nonzero last
    // argument, one has no member table and one has no environment. Only the plain call that
    // follows succeeds.
    EXPECT_EQ(XLLRT_RegisterClass(environment, "Test.Counter", members, "Base", 0), 1);
    EXPECT_EQ(XLLRT_RegisterClass(environment, "Test.Counter", members, nullptr, 1), 1);
    EXPECT_EQ(XLLRT_RegisterClass(environment, "Test.Counter", nullptr, nullptr, 0), 1);
    EXPECT_EQ(XLLRT_RegisterClass(nullptr, "Test.Counter", members, nullptr, 0), 1);
    ASSERT_EQ(XLLRT_RegisterClass(environment, "Test.Counter", members, nullptr, 0), 0);

    Counter counter;
    lua_State* L = XLLRT_GetLuaState(XLLRT_GetRuntime(environment, nullptr));
    // The Counter's address becomes the upvalue of PushCounter, a global visible to every module.
    lua_pushlightuserdata(L, &counter);
    lua_pushcclosure(L, pushCounter, 1);
    lua_setglobal(L, "PushCounter");
    const auto script =
        write("Objects.lua",
              "function Use()\n"
              "  local counter, unknown = PushCounter('Test.Counter')\n"
              "  counter:Add(2)\n"
              "  return tostring(counter:Add(3)) .. ' ' .. unknown\n"
              "end\n"
              "function Unregistered()\n"
              "  local plain, unknown = PushCounter('Test.Nothing')\n"
              "  return type(plain) .. ' ' .. unknown .. ' ' .. tostring(getmetatable(plain))\n"
              "end\n"
              "function Missing() return tostring(GetGlobalObject('Test.Missing')) end\n"
              "function Throwing()\n"
              "  local ok, message = pcall(function() PushCounter('Test.Counter'):Throw() end)\n"
              "  return tostring(ok) .. ' ' .. message\n"
              "end\n");
    // Add(2) then Add(3) gives a total of 5, and 0 is PushXLObject's result for a registered
    // class.
    EXPECT_EQ(callChunk(script, "Use").text, "5 0");
    // An unregistered class still gets a userdata, but with no metatable and a result of 1.
    EXPECT_EQ(callChunk(script, "Unregistered").text, "userdata 1 nil");
    EXPECT_EQ(callChunk(script, "Missing").text, "nil");
    // A C++ exception leaving a member is a Lua error the script can catch.
    EXPECT_EQ(callChunk(script, "Throwing").text, "false host trouble");

    // A full collection finalises the two Test.Counter objects that Use and Throwing pushed; the
    // unregistered one has no __gc. total stays 5 because Throwing never reaches Add.
    lua_gc(L, LUA_GCCOLLECT);
    EXPECT_EQ(counter.finalised, 2);
    EXPECT_EQ(counter.total, 5);
}

// A global object kept in a module global survives while the layer runs. XLUE_UninitLoader ends
// the layer, runs its finaliser exactly once and leaves no default environment.
TEST_F(XlRuntimeTest, FinalisersRunWhenTheLayerEnds) {
    startLayer();
    Counter counter;
    const XLLRTClassMember members[] = {{"__gc", counterFinalise, 0}, {nullptr, nullptr, 0}};
    const XLLRTGlobalObject global = {nestObject, &counter, "Test.Counter", "Test.Counter",
                                      members};
    ASSERT_EQ(XLLRT_RegisterGlobalObj(XLLRT_GetEnv(nullptr), &global), 0);
    const auto script =
        write("Keep.lua", "Kept = GetGlobalObject('Test.Counter')\nfunction F() end");
    EXPECT_TRUE(callChunk(script, "F").called);
    EXPECT_EQ(counter.finalised, 0);
    XLUE_UninitLoader();
    EXPECT_EQ(counter.finalised, 1);
    EXPECT_EQ(XLLRT_GetEnv(nullptr), nullptr);
}

}  // namespace
