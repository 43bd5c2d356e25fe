// The whole download from the shipped script window, in the lines front-end:
// the controller and the script UI layer run in-process with the shipped
// package and English texts, the test server offers the package, and the test
// types the lines a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "controller/script_window_engine.h"
#include "controller_fixture.h"
#include "norvcore/norv_api.h"
#include "platform/desktop.h"
#include "platform/lines_front_end.h"
#include "settings/launcher_settings.h"
#include "support/ui/shell_open_record.h"
#include "support/ui/ui_test_support.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using testsupport::fileEntry;
using Lines = std::vector<std::string>;

// Matches whole lines only, so a line that merely starts with the wanted text does not count.
bool contains(const Lines& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

// Runs the launcher against the shipped script window. The xar folder and uitexts.xml are copied
// from the application path into the sandbox's program folder. The test server accepts log posts,
// and the settings point the package request at it with pid demo, English texts and the downloads
// folder as the save location.
class ScriptWindowDownload : public ::testing::Test {
  protected:
    ScriptWindowDownload() {
        for (const fs::path& folder : {program, home, downloads, driveRoot})
            fs::create_directories(folder);
        const fs::path shipped = NorvAPI::GetAppPath();
        fs::copy(shipped / "xar", program / "xar", fs::copy_options::recursive);
        fs::copy_file(shipped / "uitexts.xml", program / "uitexts.xml");
        server.answerPosts("/posts/log", "ok");
        CreateLauncherSettings();
        theSettings->configLoaded = true;
        theSettings->entry = Wide(server.url("/posts/get_package"));
        theSettings->pid = L"demo";
        theSettings->language = L"english";
        theSettings->saveloc = downloads.wstring();
    }
    ~ScriptWindowDownload() override { DestroyLauncherSettings(); }

    testsupport::Sandbox sandbox;
    fs::path program = sandbox / "program";
    fs::path home = sandbox / "home";
    fs::path downloads = sandbox / "downloads";
    fs::path driveRoot = sandbox / "drive";
    // Members are built in declaration order, so HOME and the XDG folders already point into the
    // sandbox before the server, front-end and engine are built.
    testsupport::ScopedVariable homeVariable{"HOME", home.c_str()};
    testsupport::ScopedVariable configVariable{"XDG_CONFIG_HOME", (home / ".config").c_str()};
    testsupport::ScopedVariable stateVariable{"XDG_STATE_HOME", (home / ".local/state").c_str()};
    testsupport::TestHttpServer server;

    LinesPeer peer;
    UiThread ui;
    // The front-end reads and writes through the peer's pipes. The window system, desktop and
    // engine below take references to earlier members, so they must stay declared after them.
    LinesFrontEnd frontEnd{ui, peer.frontEndInput(), peer.frontEndOutput(), false};
    WindowSystem windows{ui, frontEnd};
    Desktop desktop{windows};
    // A single fake drive at driveRoot, with sizes of 2^41 and 2^40 bytes.
    testsupport::FakeDriveSource drives{
        {{driveRoot, DriveSpace{int64_t{1} << 41, int64_t{1} << 40}}}};
    FakeVolumes volumes;
    testsupport::ShellOpenRecord shell{false};
    RecordingShutdown shutdown;
    ScriptWindowEngine engine{program.wstring(), shell};
};

TEST_F(ScriptWindowDownload, ButtonStartDownloadsAndExtractsAndTheWindowFollows) {
    // Serves the archive, holding one file, split into three parts, and the package request is
    // answered with a reply listing them.
    const auto parts = ServePackage(server, sandbox / "source", "pkg.zip",
                                    {fileEntry("data/readme.txt", "read me")}, 3);
    server.answerPosts("/posts/get_package",
                       PackageReplyJson("P-1", "pkg.zip", "Demo 演示", parts));
    // The check given as a lambda accepts any pair of strings, so it never blocks the download.
    ControllerPlatform platform{ui,
                                windows,
                                drives,
                                volumes,
                                shell,
                                shutdown,
                                program.wstring(),
                                [](const std::wstring&, const std::wstring&) { return true; },
                                &engine,
                                {}};
    Lines started, downloaded;
    {
        // The dialog lives in this block so that its destruction, which sends the waiting reports,
        // happens before the reports are read below.
        CKestrowDlg dialog(platform);
        // If the UI loop hangs, the watchdog ends it after 120 s, and fired() reports that so the
        // test fails instead of hanging.
        QuitWatchdog watchdog(ui, 120s);
        // Plays the user on a second thread while DoModal runs the UI loop on this one. It waits
        // for the save location caption (start-up done), clicks Download, waits until Install
        // shows, then closes.
        std::thread user([&] {
            started = peer.readUntil("SaveLocation caption " + downloads.string(), 60s);
            peer.say("click ButtonStart");
            downloaded = peer.readUntil("ButtonSetup visible 1", 90s);
            peer.say("click ButtonClose");
        });
        EXPECT_EQ(dialog.DoModal(), 0);
        user.join();
        EXPECT_FALSE(watchdog.fired());
    }  // the reports still waiting are sent when the controller goes

    // The dialog shows while it starts up; then the script window, with the
    // shipped texts, is the user's window, and the dialog is not seen again.
    ASSERT_FALSE(started.empty());
    // The search starts past the first line, so the script window's show is found after the
    // dialog's start-up lines.
    const auto scriptWindow = std::find(started.begin() + 1, started.end(), "window show Kestrow");
    ASSERT_NE(scriptWindow, started.end()) << testing::PrintToString(started);
    EXPECT_EQ(*(scriptWindow + 1), "window bounds 200 120 560 370");
    // Drops everything before the script window's show, so the captions below must come from the
    // script window itself.
    started.erase(started.begin(), scriptWindow);
    for (const char* line :
         {"window style app", "SaveLocationLabel caption Save to",
          "ButtonBrowse caption Change folder", "Shutdown caption Shut the computer down when done",
          "ButtonStart caption Download", "ButtonStop caption Stop", "ButtonStop enabled 0",
          "ButtonSetup caption Install", "ButtonSetup visible 0", "FrontPage caption Product page",
          "ButtonClose caption Close", "ProductName caption Demo 演示",
          "ProductId caption Project: P-1", "SpaceInNeed caption Space needed: 300.0 MB"}) {
        EXPECT_TRUE(contains(started, line)) << line << "\n" << testing::PrintToString(started);
    }
    for (const char* line :
         {"ButtonStart enabled 0", "ButtonStop enabled 1", "Progress position 100",
          "Status caption Extraction complete, ready to install", "ButtonStop visible 0",
          "ButtonSetup enabled 1", "ButtonSetup visible 1"}) {
        EXPECT_TRUE(contains(downloaded, line)) << line << "\n"
                                                << testing::PrintToString(downloaded);
    }
    const bool progressLine = std::ranges::any_of(downloaded, [](const std::string& line) {
        return line.starts_with("Status caption Progress: ");
    });
    EXPECT_TRUE(progressLine) << testing::PrintToString(downloaded);
    Lines all = started;
    all.insert(all.end(), downloaded.begin(), downloaded.end());
    // None of these prefixes may appear in any line, from start-up through to the end of the
    // download.
    EXPECT_FALSE(std::ranges::any_of(all, [](const std::string& line) {
        return line.starts_with("1") || line.starts_with("-1 ") || line.starts_with("messagebox");
    })) << testing::PrintToString(all);

    // The extracted file lands in a folder named after the archive without ".zip", under the save
    // location.
    EXPECT_EQ(testsupport::readFile(downloads / "pkg/data/readme.txt"), "read me");
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), ReportKind::Started);
    EXPECT_EQ(events.back(), ReportKind::WindowClosed);
}

}  // namespace
}  // namespace controllertest
