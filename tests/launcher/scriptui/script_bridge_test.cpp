// The launcher's side of the script boundary: argument tables, calls of API.lua
// functions, the user scripts' start-up and the layout package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
#include "script_ui_test_support.h"
#include "scriptbridge/script_arg_table.h"
#include "scriptbridge/script_function_call.h"
#include "scriptbridge/script_text.h"
#include "scriptbridge/ui_engine_startup.h"
#include "scriptui/xl_runtime.h"
#include "support/debug_output_capture.h"

namespace {

// Builds an argument that carries a type tag and nested children; the argument-table cases show
// that PushArgTable turns it into a nested table whatever the tag's case, e.g. tag "NUMBER" with
// one text child "x" becomes {1="x"}.
ScriptArg list(std::wstring tag, ScriptArgList children) {
    ScriptArg arg;
    arg.type = std::move(tag);
    arg.children = std::move(children);
    return arg;
}

// Reaches the Lua state through the environment and runtime that are looked up with nullptr, the
// same lookup that start and the registration use.
lua_State* luaState() {
    return XLLRT_GetLuaState(XLLRT_GetRuntime(XLLRT_GetEnv(nullptr), nullptr));
}

// A global object "Test.Log" whose Put(text) appends to `lines`.
struct Log {
    // Each Put text in call order; the tests compare whole sequences, so order matters.
    std::vector<std::string> lines;
    // Runs from Put when set: a host method that calls back into the scripts.
    std::function<void()> onPut;
};

// Argument 1 must be a userdata with the "Test.Log" metatable that holds a Log pointer, and
// argument 2 must be a string; luaL_checkstring raises a Lua error otherwise. Put returns no
// results to the script.
int logPut(lua_State* L) {
    Log* log = *static_cast<Log**>(luaL_checkudata(L, 1, "Test.Log"));
    log->lines.emplace_back(luaL_checkstring(L, 2));
    if (log->onPut) {
        // The hook is moved into a local before it runs. The nesting test expects it to fire for
        // the first Put only, so Inner's Put and the later Outer Put add just their own lines.
        auto nested = std::move(log->onPut);
        nested();
    }
    return 0;
}

// Passed as the object getter in start's registration, with &log as its user data, and hands that
// pointer back unchanged.
void* logObject(void* userData) { return userData; }

class ScriptBridgeTest : public ScriptUiTest {
  protected:
    // The engine must run before describe can go into its Lua state and before Test.Log is
    // registered. A failed ASSERT here returns only from start, so the test body goes on after it.
    void start() {
        ASSERT_TRUE(InitUiEngine());
        installDescribe(luaState());
        // The member table ends with an all-null entry.
        static const XLLRTClassMember members[] = {{"Put", logPut, 0}, {nullptr, nullptr, 0}};
        const XLLRTGlobalObject global = {logObject, &log, "Test.Log", "Test.Log", members};
        ASSERT_EQ(XLLRT_RegisterGlobalObj(XLLRT_GetEnv(nullptr), &global), 0);
    }
    // Writes into the user-script folder below the program folder that program() names, where
    // CallScriptFunction looks for API.lua and LoadUserScripts looks for scripts.
    std::filesystem::path writeUserScript(const std::string& name, const std::string& source) {
        return write("program/xar/Kestrow/layout/user/" + name, source);
    }
    // Gives the sandbox program folder as the wide path that CallScriptFunction, LoadUserScripts
    // and LoadLayoutPackage take.
    std::wstring program() const { return wideFromUtf8((sandbox / "program").string()); }
    std::vector<std::wstring> boxTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : frontEnd.boxes) texts.push_back(box.text);
        return texts;
    }

    Log log;
};

TEST_F(ScriptBridgeTest, ArgumentTablesKeepPositionsTypesAndNesting) {
    start();
    ScriptArg named = TextArg(L"value");
    // The name is set to show that it does not become a table key: the expected text keeps
    // position 1.
    named.name = L"label";
    const struct {
        const char* name;
        ScriptArgList args;
        std::string expected;
    } cases[] = {
        {"empty list", {}, "{}"},
        {"text", {TextArg(L"下载 ok")}, "{1=\"下载 ok\"}"},
        {"fraction stays", {NumberArg(12.5), NumberArg(-0.25)}, "{1=12.5,2=-0.25}"},
        {"whole number", {NumberArg(100)}, "{1=100}"},
        {"tag with capital S is a list", {list(L"String", {})}, "{1={}}"},
        {"tag in other case keeps children",
         {list(L"NUMBER", {TextArg(L"x")}), list(L"", {NumberArg(1), list(L"", {TextArg(L"深")})})},
         "{1={1=\"x\"},2={1=1,2={1=\"深\"}}}"},
        {"names are not keys", {named}, "{1=\"value\"}"},
        {"text ends at a zero", {TextArg(std::wstring(L"a\0b", 3))}, "{1=\"a\"}"},
    };
    lua_State* L = luaState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves the stack where it found it, because settop restores this saved top
        // after every case.
        const int top = lua_gettop(L);
        lua_getglobal(L, "describe");
        PushArgTable(L, c.args);
        // PushArgTable must push exactly one table on top of describe.
        ASSERT_EQ(lua_gettop(L), top + 2);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
        // The "a\0b" case has length 3 but gives "a", so conversion stops at the first zero.
        EXPECT_EQ(lua_tostring(L, -1), c.expected);
        lua_settop(L, top);
    }
}

// Needs no engine: start is never called. A null wide string gives a null UTF-8 pointer, a null
// UTF-8 string gives an empty wide string, and the invalid byte 0xff becomes U+FFFD.
TEST_F(ScriptBridgeTest, TextConversionsAtTheBoundary) {
    EXPECT_EQ(ToUtf8(nullptr), nullptr);
    EXPECT_EQ(FromUtf8(nullptr), L"");
    EXPECT_STREQ(ToUtf8(L"下载 ok").get(), "下载 ok");
    EXPECT_STREQ(ToUtf8(L"").get(), "");
    EXPECT_EQ(FromUtf8("下载 ok"), L"下载 ok");
    EXPECT_EQ(FromUtf8("bad \xff byte"), L"bad \xfffd byte");
}

TEST_F(ScriptBridgeTest, CallsReachTheNamedFunctionOfApiLua) {
    // Before the engine runs, calls reach nothing.
    writeUserScript("API.lua",
                    "local log = GetGlobalObject('Test.Log')\n"
                    "function Record(t) log:Put(describe(t)) end\n"
                    "function Broken(t)\n  error('broken with ' .. #t .. ' arguments')\nend\n");
    // Made before start: the expected log has no "early" line and no box opens.
    CallScriptFunction("Record", {TextArg(L"early")}, program());
    start();
    // The two arguments arrive as one table, which Record describes as {1="下载",2=37.5}.
    CallScriptFunction("Record", {TextArg(L"下载"), NumberArg(37.5)}, program());
    CallScriptFunction("Record", {}, program());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"{1=\"下载\",2=37.5}", "{}"}));
    EXPECT_TRUE(frontEnd.boxes.empty());

    // An unknown function name and a program folder without API.lua both pass silently: no box and
    // no new log line.
    CallScriptFunction("Missing", {}, program());
    CallScriptFunction("Record", {}, wideFromUtf8((sandbox / "elsewhere").string()));
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_EQ(log.lines.size(), 2u);

    // The error text carries the chunk name and the script line, 4, where error is called; #t is 2
    // because the table holds the two numbers.
    CallScriptFunction("Broken", {NumberArg(1), NumberArg(2)}, program());
    EXPECT_EQ(boxTexts(), std::vector<std::wstring>{L"API.lua:4: broken with 2 arguments"});
    EXPECT_EQ(frontEnd.boxes[0].caption, L"");
    // The stack is empty again even after a failed call.
    EXPECT_EQ(lua_gettop(luaState()), 0);
}

// A script file that is no Lua text is skipped: no error box on every call (a
// download calls API.lua many times a second), its compiler message once in
// the debug output for the skin's author.
TEST_F(ScriptBridgeTest, AnApiScriptThatDoesNotCompileIsSkippedAndNamedOnce) {
    // Capture begins before start so any message from loading API.lua is caught.
    testsupport::DebugOutputCapture debug;
    writeUserScript("API.lua", "function SetProgressPosition(t)\n  return = 1\nend\n");
    start();
    // Three calls to a script that cannot compile must give no box and, as checked below, only one
    // debug message.
    for (int i = 0; i < 3; ++i)
        CallScriptFunction("SetProgressPosition", {NumberArg(i)}, program());
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_EQ(lua_gettop(luaState()), 0);
    const std::wstring written = debug.text();
    const std::wstring message = L"API.lua:2: unexpected symbol near '='";
    const size_t first = written.find(message);
    ASSERT_NE(first, std::wstring::npos) << utf8FromWide(written);
    // Searching again from just past the first match must find nothing, so the message appears
    // exactly once.
    EXPECT_EQ(written.find(message, first + 1), std::wstring::npos) << utf8FromWide(written);
}

TEST_F(ScriptBridgeTest, ACallMadeByAHostMethodNestsInTheRunningCall) {
    writeUserScript("API.lua",
                    "local log = GetGlobalObject('Test.Log')\n"
                    "function Outer(t) log:Put('outer ' .. t[1]); log:Put('outer again') end\n"
                    "function Inner(t) log:Put('inner ' .. t[1]) end\n");
    start();
    // Set after start so only Outer's calls trigger it; the expected order shows that Inner runs
    // inside the first Put before Outer goes on to its second Put.
    log.onPut = [this] { CallScriptFunction("Inner", {TextArg(L"nested")}, program()); };
    CallScriptFunction("Outer", {TextArg(L"first")}, program());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"outer first", "inner nested", "outer again"}));
    EXPECT_TRUE(frontEnd.boxes.empty());
}

TEST_F(ScriptBridgeTest, UserScriptsStartUp) {
    // The %s becomes the file name, so each script that runs RegisterObject logs its own name.
    const char* const registers =
        "local log = GetGlobalObject('Test.Log')\n"
        "function RegisterObject() log:Put('%s') end\n";
    auto registering = [&](const std::string& name) {
        // 256 bytes hold the template and the short names used here.
        char source[256];
        std::snprintf(source, sizeof source, registers, name.c_str());
        writeUserScript(name, source);
    };
    registering("API.lua");
    registering("Other.lua");
    // The upper-case extension still runs, as the expected list shows.
    registering("SHOUT.LUA");
    // Helper.lua has no RegisterObject, so it adds neither a log line nor a box.
    writeUserScript("Helper.lua", "function Help() end\n");
    writeUserScript("Failing.lua", "function RegisterObject()\n  error('cannot register')\nend\n");
    writeUserScript("Unfinished.lua", "function RegisterObject() = end");
    // A .txt file and a folder named folder.lua are both passed over.
    writeUserScript("notes.txt", "function RegisterObject() end");
    std::filesystem::create_directories(sandbox / "program/xar/Kestrow/layout/user/folder.lua");
    testsupport::DebugOutputCapture debug;
    start();
    LoadUserScripts(program());

    std::vector<std::string> ran = log.lines;
    // Sorted so the checks do not depend on the order in which the loader visits files.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"API.lua", "Other.lua", "SHOUT.LUA"}));
    std::vector<std::wstring> boxes = boxTexts();
    std::sort(boxes.begin(), boxes.end());
    // A file that does not compile is skipped, named in the debug output only.
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Failing.lua:2: cannot register"}));
    EXPECT_NE(debug.text().find(L"Unfinished.lua:1: unexpected symbol near '='"),
              std::wstring::npos);
}

TEST_F(ScriptBridgeTest, AUserFolderWithoutScriptsRunsAndShowsNothing) {
    start();
    // The user folder does not exist yet; the call must pass without a box.
    LoadUserScripts(program());  // no folder at all
    std::filesystem::create_directories(sandbox / "program/xar/Kestrow/layout/user");
    writeUserScript("readme.txt", "nothing to run");
    LoadUserScripts(program());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(frontEnd.boxes.empty());
}

TEST_F(ScriptBridgeTest, TheLayoutPackageLoadsFromTheProgramFolder) {
    start();
    // Returns false while layout.xml is missing and true once it is written, and the window takes
    // its title from that file.
    EXPECT_FALSE(LoadLayoutPackage(program()));
    write("program/xar/Kestrow/layout/layout.xml",
          "<layout><window name='Main' title='Kestrow'/></layout>");
    EXPECT_TRUE(LoadLayoutPackage(program()));
    ASSERT_NE(frontEnd.userWindow(), nullptr);
    EXPECT_EQ(frontEnd.userWindow()->title(), L"Kestrow");
}

}  // namespace
