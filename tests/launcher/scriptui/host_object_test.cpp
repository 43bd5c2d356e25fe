// The host object's members that act on the settings and the system, and its
// checks and fallbacks; without a controller (theDialog is null), so the
// members that need one do nothing. The controller's side is tested with the
// controller (tests/launcher/controller/script_window_test.cpp).
#include "controller/host_object.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "script_ui_test_support.h"
#include "scriptbridge/ui_engine_startup.h"
#include "settings/launcher_settings.h"
#include "support/scoped_variable.h"
#include "support/ui/shell_open_record.h"
#include "system/autostart.h"

namespace {

// A module with one function per case: each returns what the members gave,
// written by describe().
const char* const kProbes = R"lua(
local factory = GetGlobalObject("ZIRadezuvu.Object.Factory")
local host = factory:CreateInstance("ZIRadezuvuObject")
local function all(...) return describe(table.pack(...)) end

function Instances()
  local lower = factory:CreateInstance("ziradezuvuobject")
  local other = factory:CreateInstance(42)
  return all(type(host), getmetatable(lower) == nil, type(other))
end
function AlertResult() return all(host:Alert("careful"), host:Alert()) end
function Tracing() host:Trace("one 下载"); host:Trace() end
function Screen()
  local width, height = host:GetScreenSize()
  local workWidth, workHeight = host:GetScreenSize2()
  local x, y = host:GetCursorPos()
  return all(width, height, workWidth, workHeight, x, y, math.type(width), math.type(x))
end
function Paths() return all(host:GetAppPath(), host:GetFrontPageUrl()) end
function WithoutController()
  host:Show(true); host:Start(); host:Stop(); host:Setup(); host:Close()
  return all(host:Selloc(), host:GetUIText("TITLE"), host:GetUIText(""))
end
function Shutdown(flag) host:SetShutdown(tonumber(flag)) end
function Open(url) host:OpenURL(url) end
-- The members called on a value that is not a host object: one packed
-- result per member.
function Fallbacks()
  local other = factory
  local member = getmetatable(host).__index
  local results = {}
  local function add(...) results[#results + 1] = describe(table.pack(...)) end
  add(member.Alert(other, "x"))
  add(member.Trace(other, "x"))
  add(member.Show(other, true))
  add(member.GetCursorPos(other))
  add(member.GetScreenSize(other))
  add(member.GetScreenSize2(other))
  add(member.GetFrontPageUrl(other))
  add(member.SetShutdown(other, 1))
  add(member.OpenURL(other, "http://127.0.0.1/x"))
  add(member.Selloc(other))
  add(member.GetUIText(other, "TITLE"))
  add(member.GetAppPath(other))
  return table.concat(results, " ")
end
)lua";

// Runs the probe functions of kProbes in the script engine, with a launcher settings object, a
// recorded shell and no controller. Each probe returns its results as text written by describe.
class HostObjectTest : public ScriptUiTest {
  protected:
    void SetUp() override {
        CreateLauncherSettings();
        // FrontPageAndProgramFolder expects a front page URL built from these two values.
        theSettings->entry = L"http://127.0.0.1:8080/get_package";
        theSettings->pid = L"12";
        SetHostShell(&shell);
        ASSERT_TRUE(InitUiEngine());
        // Installs describe into the engine's Lua state; every probe uses it to write its results.
        installDescribe(XLLRT_GetLuaState(XLLRT_GetRuntime(XLLRT_GetEnv(nullptr), nullptr)));
        RegisterHostObject(wideFromUtf8((sandbox / "program").string()));
        probes = write("Probes.lua", kProbes);
    }
    void TearDown() override {
        SetHostShell(nullptr);
        DestroyLauncherSettings();
    }
    std::string probe(const char* function, const std::vector<std::string>& args = {}) {
        // If the function could not be called, the returned text is printed with the failed check.
        const ChunkCall outcome = callChunk(probes, function, args);
        EXPECT_TRUE(outcome.called) << outcome.text;
        return outcome.text;
    }

    testsupport::ShellOpenRecord shell;
    std::filesystem::path probes;
};

TEST_F(HostObjectTest, InstancesComeOnlyForTheExactClassName) {
    // Only the exact class name gives a host object. The lowercase name gives a value with no
    // metatable, and even the number 42 gives userdata.
    EXPECT_EQ(probe("Instances"), "{1=\"userdata\",2=true,3=\"userdata\",n=3}");
    // The values for other names hold no object.
    lua_State* L = XLLRT_GetLuaState(XLLRT_GetRuntime(XLLRT_GetEnv(nullptr), nullptr));
    // The lowercase name and the name with a trailing space both give userdata whose stored
    // pointer is null, so no object lies behind them.
    for (const char* name : {"ziradezuvuobject", "ZIRadezuvuObject "}) {
        SCOPED_TRACE(name);
        lua_getglobal(L, "GetGlobalObject");
        lua_pushstring(L, "ZIRadezuvu.Object.Factory");
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        lua_getfield(L, -1, "CreateInstance");
        // Moves CreateInstance below the factory, so the call gets the factory as self and the
        // name as its argument, as in factory:CreateInstance(name).
        lua_insert(L, -2);
        lua_pushstring(L, name);
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK);
        ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
        EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr);
        lua_pop(L, 1);
    }
}

TEST_F(HostObjectTest, AlertShowsItsBoxAndReturnsNil) {
    EXPECT_EQ(probe("AlertResult"), "{n=2}");  // two nils
    // Even the Alert with no text shows a box, with empty text. The caption is "Alert", and no
    // icon is set.
    ASSERT_EQ(frontEnd.boxes.size(), 2u);
    EXPECT_EQ(frontEnd.boxes[0].text, L"careful");
    EXPECT_EQ(frontEnd.boxes[0].caption, L"Alert");
    EXPECT_EQ(frontEnd.boxes[0].icon, MessageBoxIcon::None);
    EXPECT_EQ(frontEnd.boxes[1].text, L"");
}

TEST_F(HostObjectTest, TraceWritesLinesToTheDebugOutput) {
    debugOutput.clear();
    probe("Tracing");
    // Each trace becomes one piece ending in a line feed; a trace with no text writes only the
    // line feed.
    EXPECT_EQ(debugOutput.pieces(), (std::vector<std::wstring>{L"one 下载\n", L"\n"}));
}

// The fixed screen is 1024 by 768, with a work area of the same size. The cursor sits at 512,384,
// and its coordinates come as floats while the sizes are integers.
TEST_F(HostObjectTest, ScreenQueriesAskTheFrontEnd) {
    // The recording front-end has the fixed screen of front-ends without one.
    EXPECT_EQ(probe("Screen"),
              "{1=1024,2=768,3=1024,4=768,5=512,6=384,7=\"integer\",8=\"float\",n=8}");
}

TEST_F(HostObjectTest, FrontPageAndProgramFolder) {
    EXPECT_EQ(probe("Paths"), "{1=\"" + utf8FromWide(NorvAPI::GetAppPath()) +
                                  "\",2=\"http://127.0.0.1:8080/brisko_page/v/12\",n=2}");
    const struct {
        const wchar_t* entry;
        const wchar_t* pid;
        const wchar_t* url;
    } cases[] = {
        {L"http://h/get_package", L"12", L"http://h/brisko_page/v/12"},
        {L"http://h/get_package/get_package?x", L"p", L"http://h/brisko_page/brisko_page?x/v/p"},
        {L"http://h/other", L"", L"http://h/other/v/"},
        {L"get_packageget_package", L"1", L"brisko_pagebrisko_page/v/1"},
    };
    // The second case replaces both occurrences and appends "/v/p" after the query text. An entry
    // without get_package only gets "/v/" and the pid, even when the pid is empty.
    for (const auto& c : cases) {
        LauncherSettings settings;
        settings.entry = c.entry;
        settings.pid = c.pid;
        EXPECT_EQ(GetFrontPageUrl(settings), c.url) << utf8FromWide(c.entry);
    }
}

TEST_F(HostObjectTest, WithoutAControllerItsCommandsDoNothing) {
    // With no controller, Show, Start, Stop, Setup and Close do nothing, and Selloc and GetUIText
    // return empty strings.
    EXPECT_EQ(probe("WithoutController"), "{1=\"\",2=\"\",3=\"\",n=3}");
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_TRUE(frontEnd.folderQuestions.empty());
}

TEST_F(HostObjectTest, SetShutdownSetsTheOptionOnlyForOne) {
    testsupport::ScopedVariable config("XDG_CONFIG_HOME", (sandbox / "config").c_str());
    const struct {
        const char* flag;
        bool option;
        bool entryStays;
    } cases[] = {
        {"1", true, true}, {"2", false, false}, {"0", false, false}, {"1.5", false, false}};
    // Each round starts with the autostart entry present and the option set opposite to the
    // expected value, so every outcome shows a change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        EnableAutostart();
        ASSERT_TRUE(std::filesystem::exists(AutostartEntryPath()));
        theSettings->shutdownWhenDone = !c.option;
        probe("Shutdown", {c.flag});
        EXPECT_EQ(theSettings->shutdownWhenDone, c.option);
        // Only a flag of exactly 1 sets the option and keeps the autostart entry; 2, 0 and 1.5
        // clear the option and remove the entry.
        EXPECT_EQ(std::filesystem::exists(AutostartEntryPath()), c.entryStays);
    }
    DisableAutostart();
}

TEST_F(HostObjectTest, OpenUrlOpensOnlyAUrlThatIsThere) {
    probe("Open", {""});
    // An empty URL opens nothing. A given URL is opened once, with an empty argument list.
    EXPECT_TRUE(shell.opened.empty());
    probe("Open", {"http://127.0.0.1/page"});
    EXPECT_EQ(shell.opened, std::vector<std::wstring>{L"http://127.0.0.1/page"});
    EXPECT_EQ(shell.openedArguments, std::vector<std::vector<std::wstring>>(1));
}

TEST_F(HostObjectTest, MembersCalledOnSomethingElseGiveTheirFallbacks) {
    // Set to false first, so a fallback SetShutdown that changed it would show.
    theSettings->shutdownWhenDone = false;
    debugOutput.clear();
    // On a value that is not a host object, Alert gives one nil. Trace, Show, GetFrontPageUrl,
    // SetShutdown and OpenURL give nothing, and GetCursorPos gives 0,0. Both screen sizes give two
    // nils, and Selloc, GetUIText and GetAppPath each give an empty string.
    EXPECT_EQ(probe("Fallbacks"),
              "{n=1} {n=0} {n=0} {1=0,2=0,n=2} {n=2} {n=2} {n=0} {n=0} {n=0} "
              "{1=\"\",n=1} {1=\"\",n=1} {1=\"\",n=1}");
    // None of the fallbacks reaches the front-end, the debug output, the settings or the shell.
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_TRUE(debugOutput.text().empty());
    EXPECT_FALSE(theSettings->shutdownWhenDone);
    EXPECT_TRUE(shell.opened.empty());
}

}  // namespace
