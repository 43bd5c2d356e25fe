/*
 * Tests loading a layout package: an XML layout under a search folder becomes a Window of
 * controls, shown as the user's window, whose script functions handle load, clicks and close
 * requests. The fixture writes a demo package into the sandbox, startLayer starts the loader, and
 * load adds the search folder and loads a package by name. A load returns 0 on success and a
 * separate code for each kind of failure. Scripts reach the controls through their objects, and
 * uninitialising the loader closes the package's windows, so a later start loads the package
 * again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf8_text.h"
#include "script_ui_test_support.h"
#include "scriptui/xl_graphic.h"
#include "scriptui/xl_loader.h"
#include "scriptui/xl_runtime.h"

namespace {

// The layout names its style sheets in a different case from the files writeDemo creates, and it
// places Go partly outside the window. It also names a click function for Absent that the script
// does not define.
const char* const kLayout = R"xml(<layout>
  <window name="Main" title="Demo" left="10" top="20" width="300" height="200"
          script="user/Window.lua" onload="OnLoad" onclose="OnClose" stylesheet="Skin/STYLE.qss"
          stylesheet-dark="skin/dark.QSS">
    <control kind="text" name="Status" caption="ready" left="8" top="6" width="284" height="20"/>
    <control kind="edit" name="Folder" caption="/tmp"/>
    <control kind="progress" name="Progress" low="0" high="50" position="5"/>
    <control kind="checkbox" name="Option" caption="Option" checked="1" onclick="OnOption"/>
    <control kind="button" name="Go" caption="Go" onclick="OnGo" left="-4" top="160" width="80"
             height="28" primary="1"/>
    <control kind="button" name="Broken" caption="Broken" onclick="OnBroken" link="1"/>
    <control kind="button" name="Absent" caption="Absent" onclick="OnAbsent"/>
    <control kind="button" name="Hidden" caption="Hidden" enabled="0" visible="0"/>
  </window>
</layout>)xml";

// OnLoad keeps the window object for the handlers and retitles the window through the object it is
// given; OnBroken always raises an error.
const char* const kWindowScript = R"lua(
local window = nil
local function status(text) window:GetControl("Status"):SetText(text) end
function OnLoad(loaded)
  window = GetGlobalObject("Demo.Main")
  loaded:SetTitle(loaded:GetTitle() .. " loaded as " .. loaded:GetName())
end
function OnGo(button) status("pressed " .. button:GetName()) end
function OnOption(box) status("option " .. tostring(box:IsChecked())) end
function OnBroken() error("broken handler") end
function OnClose(closing) status("close asked of " .. closing:GetName()) end
)lua";

class LayoutPackageTest : public ScriptUiTest {
  protected:
    // The skin files are written in lowercase, while the layout asks for Skin/STYLE.qss and
    // skin/dark.QSS.
    void writeDemo(const std::string& layout = kLayout) {
        write("xar/Demo/layout/layout.xml", layout);
        write("xar/Demo/layout/user/Window.lua", kWindowScript);
        write("xar/Demo/layout/skin/style.qss", "#Go { color: red; }");
        write("xar/Demo/layout/skin/dark.qss", "#Go { color: pink; }");
    }
    int load(const char* name = "Demo") {
        // The search folder is given as XAR while the files lie under xar, so the lookups here
        // only succeed if case is ignored.
        XLUE_AddXARSearchPath(wideFromUtf8((sandbox / "XAR").string()).c_str());
        // Returns 0 once the package is loaded; failures give 1, 2 or 3, as LoadResults shows.
        return XLUE_LoadXAR(name);
    }
    Window& shownWindow() {
        Window* window = frontEnd.userWindow();
        EXPECT_NE(window, nullptr);
        return *window;
    }
};

TEST_F(LayoutPackageTest, ThePackageBecomesTheUsersWindow) {
    writeDemo();
    startLayer();
    // The search folder and the package name are written in other case.
    ASSERT_EQ(load("demo"), 0);
    ASSERT_EQ(frontEnd.shown.size(), 1u);
    // The load function ran before the window was shown.
    EXPECT_EQ(frontEnd.shown[0].title, L"Demo loaded as Demo.Main");
    EXPECT_TRUE(frontEnd.shown[0].onScreen);
    Window& window = shownWindow();
    // The bounds are the left, top, width and height written on the window element.
    EXPECT_EQ(window.bounds(), (WindowBounds{10, 20, 300, 200}));
    // Found whatever the case it is written in.
    EXPECT_EQ(window.styleSheet(), sandbox / "xar/Demo/layout/skin/style.qss");
    EXPECT_EQ(window.darkStyleSheet(), sandbox / "xar/Demo/layout/skin/dark.qss");

    const struct {
        const char* name;
        ControlKind kind;
        std::wstring caption;
        bool enabled;
        bool visible;
        std::optional<WindowBounds> placement;  // nothing: the front-end lays it out
    } expected[] = {
        {"Status", ControlKind::StaticText, L"ready", true, true, WindowBounds{8, 6, 284, 20}},
        {"Folder", ControlKind::ReadOnlyEdit, L"/tmp", true, true, std::nullopt},
        {"Progress", ControlKind::ProgressBar, L"", true, true, std::nullopt},
        {"Option", ControlKind::CheckBox, L"Option", true, true, std::nullopt},
        // Partly outside the window: the skin's choice.
        {"Go", ControlKind::PushButton, L"Go", true, true, WindowBounds{-4, 160, 80, 28}},
        {"Broken", ControlKind::PushButton, L"Broken", true, true, std::nullopt},
        {"Absent", ControlKind::PushButton, L"Absent", true, true, std::nullopt},
        {"Hidden", ControlKind::PushButton, L"Hidden", false, false, std::nullopt},
    };
    // The controls keep the order in which the layout lists them.
    ASSERT_EQ(window.controls().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const Control& control = *window.controls()[i];
        EXPECT_EQ(control.name(), expected[i].name);
        EXPECT_EQ(control.kind(), expected[i].kind);
        EXPECT_EQ(control.caption(), expected[i].caption);
        EXPECT_EQ(control.enabled(), expected[i].enabled);
        EXPECT_EQ(control.visible(), expected[i].visible);
        // Only Status and Go give all four of left, top, width and height; the others have no
        // placement.
        EXPECT_EQ(control.placement(), expected[i].placement);
    }
    EXPECT_EQ(window.control("Progress")->rangeHigh(), 50);
    EXPECT_EQ(window.control("Progress")->position(), 5);
    EXPECT_TRUE(window.control("Option")->checked());
    // Go alone is the primary button.
    for (const auto& control : window.controls())
        EXPECT_EQ(control->primary(), control->name() == "Go") << control->name();
    // Broken alone is drawn as a link.
    for (const auto& control : window.controls())
        EXPECT_EQ(control->link(), control->name() == "Broken") << control->name();

    // Loaded once: a second load shows nothing new.
    EXPECT_EQ(load("DEMO"), 0);
    EXPECT_EQ(frontEnd.shown.size(), 1u);
}

TEST_F(LayoutPackageTest, ControlsAndCloseRequestsCallTheNamedFunctions) {
    writeDemo();
    startLayer();
    ASSERT_EQ(load(), 0);
    Window& window = shownWindow();
    Control& status = *window.control("Status");

    // click reports true for a visible, enabled button, and OnGo writes into Status through the
    // window kept by OnLoad.
    EXPECT_TRUE(window.control("Go")->click());
    EXPECT_EQ(status.caption(), L"pressed Go");
    EXPECT_TRUE(window.control("Option")->click());
    // Option starts checked, so the click clears it before OnOption reads false.
    EXPECT_EQ(status.caption(), L"option false");
    // The close request calls OnClose with the window itself.
    window.requestClose();
    EXPECT_EQ(status.caption(), L"close asked of Demo.Main");
    EXPECT_TRUE(frontEnd.boxes.empty());

    // A failing handler shows the runtime's text; a missing one only tells the
    // debug output.
    EXPECT_TRUE(window.control("Broken")->click());
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    // The box shows the Lua error with the script's file name and line, and it has no caption.
    EXPECT_EQ(frontEnd.boxes[0].text, L"Window.lua:10: broken handler");
    EXPECT_EQ(frontEnd.boxes[0].caption, L"");
    debugOutput.clear();
    // Absent's click still reports true, even though no function of that name exists.
    EXPECT_TRUE(window.control("Absent")->click());
    EXPECT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_NE(debugOutput.text().find(L"has no function OnAbsent"), std::wstring::npos);
}

TEST_F(LayoutPackageTest, ScriptsWorkTheControlsThroughTheirObjects) {
    writeDemo();
    startLayer();
    ASSERT_EQ(load(), 0);
    Window& window = shownWindow();
    const auto script = write("Use.lua", R"lua(
local window = GetGlobalObject("Demo.Main")
function Texts()
  local status = window:GetControl("Status")
  status:SetText("下载 ok")
  return status:GetText() .. "|" .. tostring(window:GetControl("Nothing"))
end
function Switches()
  local go = window:GetControl("Go")
  go:Enable(0)
  local off = go:IsEnabled()
  go:Enable(true)
  go:Show(false)
  return tostring(off) .. " " .. tostring(go:IsEnabled()) .. " " .. tostring(go:IsVisible())
end
function Progress()
  local bar = window:GetControl("Progress")
  bar:SetRange(0, 100)
  bar:SetPosition(37.9)
  local first = bar:GetPosition()
  bar:SetPosition(1e12)
  local low, high = bar:GetRange()
  return first .. " " .. bar:GetPosition() .. " " .. low .. ".." .. high
end
function BadSwitch() window:GetControl("Go"):Enable("yes") end
function BadSelf() local go = window:GetControl("Go"); go.Enable(nil, true) end
)lua");
    // GetControl with an unknown name returns nil.
    EXPECT_EQ(callChunk(script, "Texts").text, "下载 ok|nil");
    EXPECT_EQ(window.control("Status")->caption(), L"下载 ok");
    // Enable takes numbers as well as booleans: Enable(0) disables the button.
    EXPECT_EQ(callChunk(script, "Switches").text, "false true false");
    EXPECT_FALSE(window.control("Go")->visible());
    // Once the script has hidden it, Go no longer clicks.
    EXPECT_FALSE(window.control("Go")->click());
    // The position 37.9 is cut to 37, and 1e12 is held at the top of the range, 100.
    EXPECT_EQ(callChunk(script, "Progress").text, "37 100 0..100");
    EXPECT_EQ(window.control("Progress")->position(), 100);
    // A string given to Enable is refused with a type error instead of being taken as true.
    EXPECT_NE(callChunk(script, "BadSwitch").text.find("boolean or number expected"),
              std::string::npos);
    // A member called with a self that is not a control object is refused.
    EXPECT_NE(callChunk(script, "BadSelf").text.find("ScriptUi.Control expected"),
              std::string::npos);
}

TEST_F(LayoutPackageTest, BringToFrontMakesItTheUsersWindowAgain) {
    writeDemo();
    startLayer();
    ASSERT_EQ(load(), 0);
    Window& script = shownWindow();
    Window other(L"other");
    windows.open(other);
    // Opening another window makes it the user's window; BringToFront on the package's window then
    // takes that place back.
    EXPECT_EQ(frontEnd.userWindow(), &other);
    const auto use =
        write("Front.lua", "function F() GetGlobalObject('Demo.Main'):BringToFront() end");
    EXPECT_TRUE(callChunk(use, "F").called);
    EXPECT_EQ(frontEnd.userWindow(), &script);
    windows.close(other);
}

TEST_F(LayoutPackageTest, WithoutShownWindowsThePackageLoadsUnseen) {
    writeDemo();
    XLGraphicParam param;
    XL_PrepareGraphicParam(&param);
    XL_InitGraphicLib(&param);  // showWindows stays 0
    // Started this way, the loader loads the package, but no window reaches the front-end.
    XLUE_InitLoader(nullptr);
    ASSERT_EQ(load(), 0);
    EXPECT_TRUE(frontEnd.shown.empty());
    const auto use =
        write("Find.lua", "function F() return GetGlobalObject('Demo.Main'):GetTitle() end");
    // OnLoad still ran, and the window can be found by name as a global object.
    EXPECT_EQ(callChunk(use, "F").text, "Demo loaded as Demo.Main");
}

TEST_F(LayoutPackageTest, AStyleSheetThatIsNotThereOnlyCostsTheLooks) {
    const struct {
        const char* name;
        const char* styleSheet;
    } cases[] = {
        {"no such file", "Skin/absent.qss"},
        {"a folder", "Skin"},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        std::string layout = kLayout;
        const std::string named = "Skin/STYLE.qss";
        // Swaps the valid style sheet name for a path that is missing or that names a folder.
        layout.replace(layout.find(named), named.size(), fault.styleSheet);
        writeDemo(layout);
        startLayer();
        debugOutput.clear();
        ASSERT_EQ(load(), 0);
        // A style sheet that cannot be read leaves the sheet empty and writes a note to the debug
        // output, while the load still succeeds.
        EXPECT_TRUE(shownWindow().styleSheet().empty());
        EXPECT_NE(debugOutput.text().find(L"window Demo.Main: no style sheet "), std::wstring::npos)
            << utf8FromWide(debugOutput.text());
        // Stops the loader, so the next case's startLayer and load begin afresh instead of finding
        // the package already loaded.
        XLUE_UninitLoader();
    }
}

TEST_F(LayoutPackageTest, LoadResults) {
    EXPECT_EQ(XLUE_LoadXAR("Demo"), 1) << "before the loader starts";
    startLayer();
    // An empty or null search path is refused with 1.
    EXPECT_EQ(XLUE_AddXARSearchPath(L""), 1);
    EXPECT_EQ(XLUE_AddXARSearchPath(nullptr), 1);
    // A package that is not found, or a null name, gives 2.
    EXPECT_EQ(load("Nowhere"), 2);
    EXPECT_EQ(XLUE_LoadXAR(nullptr), 2);

    const struct {
        const char* name;
        const char* layout;  // nullptr: no layout file
        const char* reason;
    } faults[] = {
        {"no layout file", nullptr, "missing or not well-formed"},
        {"not well-formed", "<layout><window>", "missing or not well-formed"},
        {"another root", "<windows/>", "the root element is not layout"},
        {"no window", "<layout/>", "layout has no window"},
        {"something else than windows", "<layout><panel/></layout>", "only window elements"},
        {"window without name", "<layout><window/></layout>", "window without a name"},
        {"name that is no name", "<layout><window name='a b'/></layout>", "is not a name"},
        {"two windows of one name", "<layout><window name='A'/><window name='A'/></layout>",
         "two windows are named \"A\""},
        {"width that is no integer", "<layout><window name='A' width='wide'/></layout>",
         "width is not an integer"},
        {"load function without script", "<layout><window name='A' onload='F'/></layout>",
         "need a script"},
        {"unknown kind",
         "<layout><window name='A'><control kind='slider' name='S'/></window></layout>",
         "kind must be"},
        {"flag that is neither 0 nor 1",
         "<layout><window name='A'><control kind='text' name='T' visible='yes'/></window></layout>",
         "visible must be 0 or 1"},
        {"two controls of one name",
         "<layout><window name='A'><control kind='text' name='T'/><control kind='text' "
         "name='T'/></window></layout>",
         "two controls are named \"T\""},
        {"clickable text",
         "<layout><window name='A' script='s.lua'><control kind='text' name='T' "
         "onclick='F'/></window></layout>",
         "only buttons and check boxes have onclick"},
        {"click function without script",
         "<layout><window name='A'><control kind='button' name='B' onclick='F'/></window></layout>",
         "names a function, but the window has no script"},
        {"function name that is no name",
         "<layout><window name='A' script='s.lua'><control kind='button' name='B' "
         "onclick='F()'/></window></layout>",
         "is not a function name"},
        {"primary that is not a button",
         "<layout><window name='A'><control kind='checkbox' name='C' primary='1'/></window>"
         "</layout>",
         "only buttons can be primary"},
        {"link that is not a button",
         "<layout><window name='A'><control kind='text' name='T' link='1'/></window></layout>",
         "only buttons can be links"},
        {"something else than controls", "<layout><window name='A'><button/></window></layout>",
         "only control elements"},
        {"placement without its size",
         "<layout><window name='A'><control kind='text' name='T' left='1' top='2' "
         "width='3'/></window></layout>",
         "window \"A\", control \"T\": placement lacks height (give left, top, width and "
         "height, or none)"},
        {"placement with one edge",
         "<layout><window name='A'><control kind='text' name='T' top='2'/></window></layout>",
         "placement lacks left, width, height"},
        {"placement that is no integer",
         "<layout><window name='A'><control kind='text' name='T' left='1' top='2' width='3.5' "
         "height='4'/></window></layout>",
         "control \"T\": width is not an integer"},
        {"placement of negative size",
         "<layout><window name='A'><control kind='button' name='B' left='1' top='2' width='30' "
         "height='-4'/></window></layout>",
         "control \"B\": width and height must not be negative"},
    };
    int number = 0;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each fault gets a package of its own, named Bad1, Bad2 and so on.
        const std::string package = "Bad" + std::to_string(++number);
        // The package folder is created even when no layout file is written, so a missing layout
        // gives 3 and not the 2 of a missing package.
        std::filesystem::create_directories(sandbox / "xar" / package / "layout");
        if (fault.layout != nullptr) {
            write("xar/" + package + "/layout/layout.xml", fault.layout);
        }
        debugOutput.clear();
        // Every layout fault gives 3, with its reason in the debug output.
        EXPECT_EQ(load(package.c_str()), 3);
        EXPECT_NE(debugOutput.text().find(wideFromUtf8(fault.reason)), std::wstring::npos)
            << utf8FromWide(debugOutput.text());
    }
    // No faulty package shows a window.
    EXPECT_TRUE(frontEnd.shown.empty());
}

TEST_F(LayoutPackageTest, EndingTheLayerClosesItsWindows) {
    writeDemo();
    startLayer();
    ASSERT_EQ(load(), 0);
    // Uninitialising the loader closes the package's window, leaving no user window.
    XLUE_UninitLoader();
    EXPECT_EQ(frontEnd.userWindow(), nullptr);
    // Started again, it loads afresh.
    startLayer();
    // After a restart the same package loads and shows a window again, unlike the second load in
    // ThePackageBecomesTheUsersWindow.
    EXPECT_EQ(load(), 0);
    EXPECT_NE(frontEnd.userWindow(), nullptr);
}

}  // namespace
