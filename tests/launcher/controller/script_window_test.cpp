// The script window with the real controller: the script UI layer started by
// the controller's start-up, the host object's commands and queries reaching
// it, and the launcher's calls arriving in API.lua. The test's API.lua traces
// every call it gets, and runs probes: Lua expressions with `host` in reach,
// whose results it traces too.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "controller/dialog_template.h"
#include "controller/script_window_engine.h"
#include "controller_fixture.h"
#include "platform/desktop.h"
#include "settings/launcher_settings.h"
#include "support/debug_output_capture.h"
#include "support/ui/lua_describe.h"
#include "support/ui/shell_open_record.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using testsupport::fileEntry;

const char* const kRecordingApi = R"lua(
local host = GetGlobalObject("ZIRadezuvu.Object.Factory"):CreateInstance("ZIRadezuvuObject")

-- Every trace starts with "lua: ", apart from what others write to the
-- debug output (released form posts do).
local function Trace(text) host:Trace("lua: " .. text) end

function RegisterObject() Trace("RegisterObject") end

for _, name in ipairs({"SetSpaceInNeed", "SetSaveLocation", "SetProgressTotal",
                       "SetProgressPosition", "SetProgressInformation", "EnableButton",
                       "ShowButton", "SetSpaceNotEnough", "SetFilesystemError",
                       "SetSoftwareInfo", "BringToFront"}) do
  _ENV[name] = function(args) Trace(name .. " " .. describe(args)) end
end

function Probe(args)
  local environment = setmetatable({host = host}, {__index = _ENV})
  local probe = assert(load("return " .. args[1], "probe", "t", environment))
  Trace("=> " .. describe(table.pack(probe())))
end
)lua";

const char* const kLayout =
    "<layout><window name='MainWnd' title='Test window'>"
    "<control kind='text' name='Status'/></window></layout>";

class ScriptWindowTest : public ControllerTest {
  protected:
    ScriptWindowTest() {
        engine = &scriptWindow;
        const fs::path user = programFolder / "xar/Kestrow/layout/user";
        fs::create_directories(user);
        testsupport::writeFile(user / "API.lua",
                               std::string(testsupport::kLuaDescribe) + kRecordingApi);
        testsupport::writeFile(programFolder / "xar/Kestrow/layout/layout.xml", kLayout);
    }

    // The lines the scripts traced, without "lua: " and the line feed.
    std::vector<std::string> traces() const {
        const std::wstring prefix = L"lua: ";
        std::vector<std::string> lines;
        for (const std::wstring& piece : debugOutput.pieces()) {
            if (piece.starts_with(prefix) && piece.ends_with(L"\n")) {
                lines.push_back(
                    Narrow(piece.substr(prefix.size(), piece.size() - prefix.size() - 1)));
            }
        }
        return lines;
    }
    bool traced(const std::string& line) const {
        const auto all = traces();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Runs a probe on the UI thread and returns what it traced. `then` runs
    // right after it in the same turn of the UI thread, before any engine
    // event handed over meanwhile can change the window.
    std::string probe(
        Driver& driver, const std::string& expression, const std::function<void()>& then = [] {}) {
        const size_t before = traces().size();
        driver.onUi([&] {
            scriptWindow.CallScriptFunction("Probe", {TextArg(Wide(expression))});
            then();
        });
        // Engine events handed over right after the probe's turn may trace
        // lines of their own before this thread reads them.
        const auto after = traces();
        for (size_t i = before; i < after.size(); ++i)
            if (after[i].starts_with("=> ")) return after[i];
        return "(nothing traced)";
    }

    testsupport::DebugOutputCapture debugOutput;
    Desktop desktop{windows};
    testsupport::ShellOpenRecord urls;
    ScriptWindowEngine scriptWindow{programFolder.wstring(), urls};
};

TEST_F(ScriptWindowTest, StartUpPutsTheScriptWindowInFrontOfTheHiddenDialog) {
    answerPackageRequest(unservedReply(1, "演示软件 Demo"));
    WindowBounds bounds;
    WindowStyle style = WindowStyle::AppWindow;
    bool onScreen = false;
    run([&](Driver& driver) {
        driver.onUi([&] {
            bounds = driver.dialog.Dialog().bounds();
            style = driver.dialog.Dialog().style();
            onScreen = frontEnd.windowOnScreen();
        });
        driver.requestClose();
    });
    EXPECT_EQ(bounds, (WindowBounds{Window::kOffScreen, Window::kOffScreen, 100, 100}));
    EXPECT_EQ(style, WindowStyle::ToolWindow);
    EXPECT_TRUE(onScreen) << "the script window is the user's window";
    const std::vector<std::string> expected = {
        "RegisterObject",
        "SetSoftwareInfo {1=\"演示软件 Demo\",2=\"P-1\"}",
        "SetProgressTotal {1=100}",
        "SetSpaceInNeed {1=\"[SPACE_IN_NEED]100.0 MB\"}",
        "SetSaveLocation {1=\"" + downloads.string() + "\"}",
    };
    const auto lines = traces();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
    EXPECT_TRUE(frontEnd.messageBoxes().empty());
}

TEST_F(ScriptWindowTest, WithoutItsLayoutTheDialogStaysTheUsersWindow) {
    fs::remove(programFolder / "xar/Kestrow/layout/layout.xml");
    answerPackageRequest(unservedReply(1));
    WindowBounds bounds;
    WindowStyle style = WindowStyle::ToolWindow;
    run([&](Driver& driver) {
        driver.onUi([&] {
            bounds = driver.dialog.Dialog().bounds();
            style = driver.dialog.Dialog().style();
        });
        driver.requestClose();
    });
    EXPECT_NE(bounds.left, Window::kOffScreen);
    EXPECT_EQ(style, WindowStyle::AppWindow);
    // The user scripts ran, but nothing calls a window that is not there.
    EXPECT_EQ(traces(), std::vector<std::string>{"RegisterObject"});
}

TEST_F(ScriptWindowTest, TheTestingModeKeepsTheLaunchersCallsAway) {
    answerPackageRequest(unservedReply(1));
    const struct {
        const wchar_t* mode;
        bool engineStarts;
    } cases[] = {
        {L"TESTING", true},   // only ignoring case: the script window, but no calls
        {L"testing", false},  // debug mode: the dialog alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.mode));
        freshSettings();
        theSettings->mode = c.mode;
        theSettings->testing = true;
        debugOutput.clear();
        bool offScreen = false;
        run([&](Driver& driver) {
            offScreen = driver.onUi([&] { return driver.dialog.Dialog().isOffScreen(); });
            driver.requestClose();
        });
        EXPECT_EQ(offScreen, c.engineStarts);
        EXPECT_EQ(traces(), c.engineStarts ? std::vector<std::string>{"RegisterObject"}
                                           : std::vector<std::string>{});
    }
}

TEST_F(ScriptWindowTest, HostCommandsDriveTheController) {
    answerPackageRequest(unservedReply(1));
    bool startDisabled = false;
    std::wstring statusAfterStop;
    std::optional<int> end = run([&](Driver& driver) {
        Window& dialog = driver.dialog.Dialog();
        debugOutput.clear();
        // Engine events handed over after a command change the dialog again
        // (a late progress line replaces the stop's status), so each command's
        // effect is read in the command's own turn.
        EXPECT_EQ(probe(driver, "host:Start()",
                        [&] { startDisabled = !dialog.control(dialog_item::kStart)->enabled(); }),
                  "=> {n=0}");
        EXPECT_TRUE(traced("EnableButton {1=\"ButtonStart\",2=0}"));
        EXPECT_TRUE(traced("EnableButton {1=\"ButtonStop\",2=1}"));
        EXPECT_EQ(probe(driver, "host:Stop()",
                        [&] { statusAfterStop = dialog.control(dialog_item::kStatus)->caption(); }),
                  "=> {n=0}");
        EXPECT_TRUE(traced("EnableButton {1=\"ButtonStop\",2=0}"));
        // The first close stops the queue; its stop closes the window.
        probe(driver, "host:Close()");
    });
    EXPECT_TRUE(startDisabled);
    EXPECT_EQ(statusAfterStop, CatalogueText("STATUS_CANCELED"));
    EXPECT_EQ(end, 0);
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), ReportKind::Started);
    EXPECT_EQ(events.back(), ReportKind::WindowClosed);
}

TEST_F(ScriptWindowTest, HostQueriesAnswerFromTheController) {
    answerPackageRequest(unservedReply(1));
    const fs::path other = sandbox / "other";
    fs::create_directories(other);
    run([&](Driver& driver) {
        EXPECT_EQ(probe(driver, "host:GetUIText('TITLE')"), "=> {1=\"[TITLE]\",n=1}");
        EXPECT_EQ(probe(driver, "host:GetUIText('NOT_IN_THE_CATALOGUE')"), "=> {1=\"\",n=1}");
        EXPECT_EQ(probe(driver, "host:GetUIText('')"), "=> {1=\"\",n=1}");

        debugOutput.clear();
        probe(driver, "host:Show(false)");
        probe(driver, "getmetatable(host).__index.Show(nil, true)");
        EXPECT_FALSE(traced("BringToFront {}"));
        probe(driver, "host:Show(true)");
        EXPECT_TRUE(traced("BringToFront {}"));

        frontEnd.answerFolders({other, std::nullopt});
        EXPECT_EQ(probe(driver, "host:Selloc()"), "=> {1=\"" + other.string() + "\",n=1}");
        EXPECT_EQ(probe(driver, "host:Selloc()"), "=> {1=\"\",n=1}");
        EXPECT_EQ(frontEnd.folderTitles().size(), 2u);

        EXPECT_EQ(probe(driver, "host:GetFrontPageUrl()"),
                  "=> {1=\"" + server.url("/posts/brisko_page") + "/v/demo\",n=1}");
        probe(driver, "host:OpenURL(host:GetFrontPageUrl())");
        driver.requestClose();
    });
    EXPECT_EQ(urls.opened,
              std::vector<std::wstring>{Wide(server.url("/posts/brisko_page/v/demo"))});
    EXPECT_TRUE(frontEnd.messageBoxes().empty());
}

// A skin whose API function fails opens an error box on the UI thread, whose
// loop runs on: a close there, then a second one, ends the window for good
// and with it the settings; the event handler that called the script must
// come back into that without touching them.
TEST_F(ScriptWindowTest, ClosingForGoodUnderAFailingScriptsErrorBoxEndsCleanly) {
    testsupport::writeFile(programFolder / "xar/Kestrow/layout/user/API.lua",
                           "function SetProgressPosition(args) error('skin broken') end\n");
    offerPackage({fileEntry("big.bin", testsupport::patternContent(400 * 1024, 7))}, 2);
    testsupport::Faults slow;
    slow.throttleBytesPerSecond = 100 * 1024;
    server.setFaults(slow);
    std::atomic<int> boxesDuringDownload{0};
    const auto end = run([&](Driver& driver) {
        frontEnd.whileMessageBoxOpen([&] {
            if (boxesDuringDownload++ > 0) return;
            driver.dialog.Close();  // stops the queue
            driver.dialog.Close();  // closes for good
            ui.runUntil([&] { return driver.dialog.Dialog().ended(); });
        });
        ASSERT_TRUE(driver.click(dialog_item::kStart));
    });
    EXPECT_EQ(end, 0);
    EXPECT_GE(boxesDuringDownload.load(), 1);
    const auto boxes = frontEnd.messageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].text.find(L"skin broken"), std::wstring::npos);
    EXPECT_EQ(EventsOf(ReportsOf(server)).back(), ReportKind::WindowClosed);
}

}  // namespace
}  // namespace controllertest
