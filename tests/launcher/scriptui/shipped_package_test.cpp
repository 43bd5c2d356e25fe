// The shipped window package (data/xar, which the build puts next to the
// executables) against a stand-in for the launcher's host object: its
// captions come from the catalogue, every function the launcher calls changes
// the window, and its controls command the host.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "norvcore/norv_api.h"
#include "platform/utf8_text.h"
#include "script_ui_test_support.h"
#include "scriptbridge/script_function_call.h"
#include "scriptbridge/ui_engine_startup.h"
#include "scriptui/xl_runtime.h"
#include "settings/ui_text_catalogue.h"

namespace {

// What the scripts asked of the host. GetUIText answers "[<key>]".
struct StandInHost {
    // Each recorded command, in order, as "<method> <arguments...>".
    std::vector<std::string> commands;
    // A set, so a key asked for many times counts once in the key-count check.
    std::set<std::string> keys;
    // What Selloc returns; an empty answer leaves the save location unchanged.
    std::string sellocAnswer;
};

// Argument 1 must be a Test.Host userdata holding a StandInHost pointer, otherwise luaL_checkudata
// raises a Lua error.
StandInHost& host(lua_State* L) {
    return **static_cast<StandInHost**>(luaL_checkudata(L, 1, "Test.Host"));
}

// Wraps the key in brackets, so a caption shows which key it came from, e.g. TITLE gives
// "[TITLE]".
int getUIText(lua_State* L) {
    const std::string key = luaL_checkstring(L, 2);
    host(L).keys.insert(key);
    lua_pushstring(L, ("[" + key + "]").c_str());
    return 1;
}

// Records "<method> <arguments...>".
template <const char* Name>
int record(lua_State* L) {
    // Arguments start at 2 because 1 is the host object. Each is turned into text with
    // luaL_tolstring, which pushes a copy that is popped at once, so SetShutdown(1) records
    // "SetShutdown 1".
    std::string command = Name;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        command += " " + std::string(luaL_tolstring(L, i, nullptr));
        lua_pop(L, 1);
    }
    host(L).commands.push_back(command);
    return 0;
}

int selloc(lua_State* L) {
    lua_pushstring(L, host(L).sellocAnswer.c_str());
    return 1;
}

int frontPage(lua_State* L) {
    lua_pushstring(L, "http://127.0.0.1/brisko_page/v/demo");
    return 1;
}

// Takes Trace calls and returns nothing.
int ignore(lua_State*) { return 0; }

// A string literal cannot be a template argument, so each name of record<> is a named constexpr
// array.
constexpr char kStart[] = "Start";
constexpr char kStop[] = "Stop";
constexpr char kSetup[] = "Setup";
constexpr char kClose[] = "Close";
constexpr char kSetShutdown[] = "SetShutdown";
constexpr char kOpenUrl[] = "OpenURL";

const XLLRTClassMember kHostMembers[] = {
    {"GetUIText", getUIText, 0},
    {"Trace", ignore, 0},
    {"Start", record<kStart>, 0},
    {"Stop", record<kStop>, 0},
    {"Setup", record<kSetup>, 0},
    {"Close", record<kClose>, 0},
    {"SetShutdown", record<kSetShutdown>, 0},
    {"OpenURL", record<kOpenUrl>, 0},
    {"GetFrontPageUrl", frontPage, 0},
    {"Selloc", selloc, 0},
    {nullptr, nullptr, 0},
};

int createInstance(lua_State* L) {
    auto* stand = static_cast<StandInHost*>(*static_cast<void**>(lua_touserdata(L, 1)));
    const bool known = std::string(luaL_checkstring(L, 2)) == "ZIRadezuvuObject";
    XLLRT_PushXLObject(L, "Test.Host", known ? stand : nullptr);
    return 1;
}

const XLLRTClassMember kFactoryMembers[] = {{"CreateInstance", createInstance, 0},
                                            {nullptr, nullptr, 0}};

void* standIn(void* userData) { return userData; }

class ShippedPackageTest : public ScriptUiTest {
  protected:
    // Starts the layer with the stand-in host and the shipped package of the
    // program folder (read, never written).
    void SetUp() override {
        // Order: the engine runs first; Test.Host is registered before the factory whose
        // CreateInstance pushes it; the user scripts load before the layout package, whose window
        // must then be shown.
        ASSERT_TRUE(InitUiEngine());
        XLLRTEnvironment* environment = XLLRT_GetEnv(nullptr);
        ASSERT_EQ(XLLRT_RegisterClass(environment, "Test.Host", kHostMembers, nullptr, 0), 0);
        const XLLRTGlobalObject factory = {standIn, &stand, "ZIRadezuvu.Object.Factory",
                                           "Test.Factory", kFactoryMembers};
        ASSERT_EQ(XLLRT_RegisterGlobalObj(environment, &factory), 0);
        LoadUserScripts(program);
        ASSERT_TRUE(LoadLayoutPackage(program));
        ASSERT_NE(frontEnd.userWindow(), nullptr);
        window = frontEnd.userWindow();
    }

    // Calls a function of the shipped API.lua in the program folder.
    void call(const char* function, const ScriptArgList& args) {
        CallScriptFunction(function, args, program);
    }
    // Looks up a control of the user window by name, failing the test when none has it.
    Control& control(const char* name) {
        Control* found = window->control(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The executable's folder, where the shipped package and uitexts.xml are expected.
    const std::wstring program = NorvAPI::GetAppPath();
    StandInHost stand;
    Window* window = nullptr;
};

TEST_F(ShippedPackageTest, EveryCaptionComesFromTheCatalogue) {
    // The bracketed key proves the title came through GetUIText.
    EXPECT_EQ(window->title(), L"[TITLE]");
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"SaveLocationLabel", "STATIC_SAVELOC"}, {"Shutdown", "CHECK_SHUTDOWN"},
        {"ButtonBrowse", "BUTTON_BROWSE"},       {"ButtonStart", "BUTTON_START"},
        {"ButtonStop", "BUTTON_STOP"},           {"ButtonSetup", "BUTTON_SETUP"},
        {"FrontPage", "LINK_FRONT_PAGE"},        {"ButtonClose", "BUTTON_CLOSE"},
    };
    for (const auto& [name, key] : captions) {
        EXPECT_EQ(control(name).caption(), wideFromUtf8("[" + std::string(key) + "]")) << name;
    }
    // The launcher fills the rest.
    for (const char* name : {"ProductName", "ProductId", "SaveLocation", "SpaceInNeed", "Status"}) {
        EXPECT_EQ(control(name).caption(), L"") << name;
    }
    EXPECT_TRUE(frontEnd.boxes.empty());

    // Every key the scripts asked for has a text in both shipped languages.
    call("SetSoftwareInfo", {TextArg(L"Demo"), TextArg(L"P-1")});
    call("SetSpaceNotEnough", {});
    call("SetFilesystemError", {});
    UiTextCatalogue catalogue;
    // Load problems are ignored by the empty handler; only the result is asserted.
    ASSERT_TRUE(catalogue.load(program + L"/uitexts.xml", [](auto&, auto&) {}));
    for (const std::string& key : stand.keys) {
        for (const wchar_t* language : {L"english", L"chinese"}) {
            EXPECT_FALSE(catalogue.text(language, wideFromUtf8(key)).empty()) << key;
        }
    }
    // 8 caption keys plus TITLE, STATIC_PROJECT and the two error keys give 12.
    EXPECT_EQ(stand.keys.size(), captions.size() + 4);  // title, project, two errors
}

TEST_F(ShippedPackageTest, EveryFunctionTheLauncherCallsChangesTheWindow) {
    // Opened before the cases, so BringToFront, the last case, must make the package window the
    // user's window again.
    Window other(L"other");
    const struct {
        const char* function;
        ScriptArgList args;
        std::function<void()> check;
    } cases[] = {
        {"SetSoftwareInfo",
         {TextArg(L"Demo 下载"), TextArg(L"P-1")},
         [&] {
             EXPECT_EQ(control("ProductName").caption(), L"Demo 下载");
             EXPECT_EQ(control("ProductId").caption(), L"[STATIC_PROJECT]: P-1");
         }},
        {"SetSaveLocation",
         {TextArg(L"/data/KestrowDownload")},
         [&] { EXPECT_EQ(control("SaveLocation").caption(), L"/data/KestrowDownload"); }},
        {"SetSpaceInNeed",
         {TextArg(L"Space needed: 1.0 GB")},
         [&] { EXPECT_EQ(control("SpaceInNeed").caption(), L"Space needed: 1.0 GB"); }},
        {"SetSpaceNotEnough",
         {},
         [&] { EXPECT_EQ(control("SpaceInNeed").caption(), L"[ERROR_SPACE_NOT_ENOGH]"); }},
        {"SetFilesystemError",
         {},
         [&] { EXPECT_EQ(control("SpaceInNeed").caption(), L"[ERROR_NOT_NTFS]"); }},
        {"SetProgressTotal",
         {NumberArg(200)},
         [&] { EXPECT_EQ(control("Progress").rangeHigh(), 200); }},
        {"SetProgressPosition",
         {NumberArg(37.5)},
         [&] { EXPECT_EQ(control("Progress").position(), 37); }},
        {"SetProgressInformation",
         {TextArg(L"Progress: 37.5%")},
         [&] { EXPECT_EQ(control("Status").caption(), L"Progress: 37.5%"); }},
        {"EnableButton",
         {TextArg(L"ButtonStop"), NumberArg(1)},
         [&] { EXPECT_TRUE(control("ButtonStop").enabled()); }},
        {"EnableButton",
         {TextArg(L"ButtonStart"), NumberArg(0)},
         [&] { EXPECT_FALSE(control("ButtonStart").enabled()); }},
        {"ShowButton",
         {TextArg(L"ButtonSetup"), NumberArg(1)},
         [&] { EXPECT_TRUE(control("ButtonSetup").visible()); }},
        {"ShowButton",
         {TextArg(L"ButtonStop"), NumberArg(0)},
         [&] { EXPECT_FALSE(control("ButtonStop").visible()); }},
        {"EnableButton", {TextArg(L"NoSuchButton"), NumberArg(1)}, [] {}},
        {"BringToFront", {}, [&] { EXPECT_EQ(frontEnd.userWindow(), window); }},
    };
    windows.open(other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        call(c.function, c.args);
        c.check();
    }
    windows.close(other);
    EXPECT_TRUE(frontEnd.boxes.empty());
}

TEST_F(ShippedPackageTest, ControlsCommandTheHost) {
    // Stop and Setup are enabled, and Setup shown, so their clicks are taken.
    control("ButtonStop").setEnabled(true);
    control("ButtonSetup").setEnabled(true);
    control("ButtonSetup").setVisible(true);
    for (const char* button :
         {"ButtonStart", "ButtonStop", "ButtonSetup", "FrontPage", "ButtonClose"}) {
        EXPECT_TRUE(control(button).click()) << button;
    }
    // Two clicks on Shutdown give SetShutdown 1, then SetShutdown 2, as the expected list shows.
    EXPECT_TRUE(control("Shutdown").click());
    EXPECT_TRUE(control("Shutdown").click());
    // Closing the window sends the second Close.
    window->requestClose();
    EXPECT_EQ(stand.commands,
              (std::vector<std::string>{"Start", "Stop", "Setup",
                                        "OpenURL http://127.0.0.1/brisko_page/v/demo", "Close",
                                        "SetShutdown 1", "SetShutdown 2", "Close"}));

    control("SaveLocation").setCaption(L"/old");
    // With an empty answer the old caption stays; a non-empty answer replaces it.
    stand.sellocAnswer = "";
    EXPECT_TRUE(control("ButtonBrowse").click());
    EXPECT_EQ(control("SaveLocation").caption(), L"/old");
    stand.sellocAnswer = "/new/KestrowDownload";
    EXPECT_TRUE(control("ButtonBrowse").click());
    EXPECT_EQ(control("SaveLocation").caption(), L"/new/KestrowDownload");
    EXPECT_TRUE(frontEnd.boxes.empty());
}

}  // namespace
