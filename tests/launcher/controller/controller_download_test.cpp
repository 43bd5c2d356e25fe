// The controller driving the real engine against the test server: a whole
// download to the started setup program, Stop and Start, closing during a
// download, and Setup without a setup program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "controller/dialog_template.h"
#include "controller_fixture.h"
#include "settings/launcher_settings.h"
#include "support/eventually.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using namespace dialog_item;
using testsupport::eventually;
using testsupport::fileEntry;
using testsupport::patternContent;
using testsupport::readFile;

// The event 6 reports as "<part>:<msg>", in order.
std::vector<std::string> progressReports(const std::vector<ReceivedReport>& reports) {
    // Keeps only PartProgress reports, each as the part number and msg joined by a colon, so "2:1"
    // is part 2 with msg 1.
    std::vector<std::string> found;
    for (const ReceivedReport& report : reports)
        if (report.event == ReportKind::PartProgress)
            found.push_back(std::to_string(report.param) + ":" + *report.msg);
    return found;
}

std::string fieldOf(const ReceivedReport& report, const std::string& name) {
    const auto found = report.fields.find(name);
    return found == report.fields.end() ? "<none>" : found->second;
}

TEST_F(ControllerTest, DownloadsExtractsAndStartsTheSetupProgramWithTheLaunchersArguments) {
    // The recording setup program writes its arguments to this file, one per line, which shows
    // both that it ran and what it got.
    const fs::path record = sandbox / "setup-arguments";
    // Three parts, so each part gets its own progress, join and clear reports.
    offerPackage({RecordingSetupEntry(record), fileEntry("data/readme.txt", "read me")}, 3);
    arguments = {L"--silent", L"two words"};
    const fs::path autostartEntry = home / ".config/autostart/Kestrow.desktop";
    // This entry exists before start; the test expects it gone at start-up and written again by
    // the shutdown step.
    testsupport::writeFile(autostartEntry, "[Desktop Entry]\n");

    bool entryRemovedAtStartUp = false, entryWrittenAtEnd = false, stopEnabled = true;
    int shutdownsAtEnd = 0, bar = 0;
    std::wstring statusAtEnd;
    // The callback drives the dialog. Values are captured into locals and checked after run
    // returns, because an ASSERT inside the callback only leaves the callback.
    const auto end = run([&](Driver& driver) {
        entryRemovedAtStartUp = !fs::exists(autostartEntry);
        // shutdownWhenDone is set on the UI thread so that the end of the work runs the shutdown
        // step counted below.
        driver.onUi([] { theSettings->shutdownWhenDone = true; });
        ASSERT_TRUE(driver.click(kStart));
        // Setup becoming enabled marks the package as extracted and ready.
        ASSERT_TRUE(driver.waitFor([&] { return driver.enabled(kSetup); }));
        statusAtEnd = driver.caption(kStatus);
        stopEnabled = driver.enabled(kStop);
        bar = driver.onUi([&] { return driver.dialog.Dialog().control(kProgress)->position(); });
        entryWrittenAtEnd = fs::exists(autostartEntry);
        shutdownsAtEnd = shutdown.requests;
        // Clicking Setup starts the program; no close is requested here, yet the reports still end
        // with CanceledForClose and WindowClosed.
        ASSERT_TRUE(driver.click(kSetup));
    });
    EXPECT_EQ(end, 0);
    EXPECT_TRUE(entryRemovedAtStartUp);
    EXPECT_EQ(statusAtEnd, CatalogueText("STATUS_UNZIPPED"));
    EXPECT_FALSE(stopEnabled);
    EXPECT_EQ(bar, 100);
    // The shutdown step: the autostart entry first, then the request.
    EXPECT_TRUE(entryWrittenAtEnd);
    EXPECT_EQ(shutdownsAtEnd, 1);

    EXPECT_EQ(readFile(downloads / "pkg/data/readme.txt"), "read me");
    const fs::path setup = downloads / "pkg/setup.exe";
    // Exactly one target was started: the extracted setup.exe.
    EXPECT_EQ(shell.targets(), std::vector<std::wstring>{setup.wstring()});
    // The started program runs on its own, so the test waits for its record to appear.
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "--silent\ntwo words\n");

    const auto reports = ReportsOf(server);
    std::vector<ReportKind> milestones;
    // PartProgress reports are dropped because their count and position depend on timing; the
    // remaining reports must come in exactly this order.
    for (ReportKind event : EventsOf(reports))
        if (event != ReportKind::PartProgress) milestones.push_back(event);
    EXPECT_EQ(
        milestones,
        (std::vector<ReportKind>{
            ReportKind::Started, ReportKind::Downloaded, ReportKind::PartJoined,
            ReportKind::PartJoined, ReportKind::PartJoined, ReportKind::PartCleared,
            ReportKind::PartCleared, ReportKind::PartCleared, ReportKind::Extracted,
            ReportKind::SetupStarted, ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    std::vector<std::string> progress = progressReports(reports);
    // Sorted because reports from different parts can interleave; each of the three parts must
    // report progress 0 and 1.
    std::sort(progress.begin(), progress.end());
    EXPECT_EQ(progress, (std::vector<std::string>{"1:0", "1:1", "2:0", "2:1", "3:0", "3:1"}));
    const auto setupReport =
        std::ranges::find(reports, ReportKind::SetupStarted, &ReceivedReport::event);
    ASSERT_NE(setupReport, reports.end());
    EXPECT_EQ(setupReport->msg, setup.string());
    // Every report after Start carries its log id.
    const std::string logId = fieldOf(reports.front(), "logid");
    EXPECT_FALSE(logId.empty());
    EXPECT_EQ(logId.find_first_not_of("0123456789"), std::string::npos) << logId;
    for (const ReceivedReport& report : reports) EXPECT_EQ(fieldOf(report, "logid"), logId);

    // The stage in words followed the work, part by part, in this order, and
    // was empty once the package was ready; the title carried the percentage
    // while downloading and lost it afterwards.
    const std::vector<std::string> stages = scriptEngine.functions.callsOf("SetStage");
    // Each search starts at the previous match, so the stages must appear in this order, with
    // repeats or other stages allowed between them; a missing stage leaves next at end and fails
    // every later stage too.
    auto next = stages.begin();
    for (const char* stage :
         {"[STAGE_CHECKING]", "[STAGE_DOWNLOADING 1 3]", "[STAGE_DOWNLOADING 2 3]",
          "[STAGE_DOWNLOADING 3 3]", "[STAGE_JOINING]", "[STAGE_EXTRACTING]", ""}) {
        next = std::find(next, stages.end(), WrittenCall("SetStage", {TextArg(Wide(stage))}));
        EXPECT_NE(next, stages.end()) << stage;
    }
    ASSERT_FALSE(stages.empty());
    // The empty stage must be the final call, not just one of the calls.
    EXPECT_EQ(stages.back(), "SetStage(\"\")");
    const std::vector<std::string> titles = scriptEngine.functions.callsOf("SetTitle");
    // At least one title carried the progress form while downloading, and the last title is the
    // plain one.
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& call) {
        return call.rfind("SetTitle(\"[TITLE_PROGRESS ", 0) == 0;
    }));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "SetTitle(\"[TITLE]\")");
}

TEST_F(ControllerTest, SetupWithoutASetupProgramShowsItsMessageAndStays) {
    // A one-part package with no setup program in it.
    offerPackage({fileEntry("readme.txt", "no setup here")}, 1);
    bool endedAfterSetup = true;
    run([&](Driver& driver) {
        ASSERT_TRUE(driver.click(kStart));
        ASSERT_TRUE(driver.waitFor([&] { return driver.enabled(kSetup); }));
        ASSERT_TRUE(driver.click(kSetup));
        // Read right after the click: the dialog must still be open, so the test closes it itself.
        endedAfterSetup = driver.onUi([&] { return driver.dialog.Dialog().ended(); });
        driver.requestClose();
    });
    EXPECT_FALSE(endedAfterSetup);
    EXPECT_TRUE(shell.targets().empty());
    const auto boxes = frontEnd.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, CatalogueText("TITLE"));
    EXPECT_EQ(boxes[0].text, CatalogueText("ERROR_SETUP_EXE_NOT_EXIST"));
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Warning);
    const auto reports = ReportsOf(server);
    // The last three reports are expected to be the failure followed by the two close events.
    ASSERT_GE(reports.size(), 3u);
    const ReceivedReport& missing = reports[reports.size() - 3];
    EXPECT_EQ(missing.event, ReportKind::Failed);
    // msg carries the catalogue key in brackets, while the box above shows the catalogue's text.
    EXPECT_EQ(missing.msg, "[ERROR_SETUP_EXE_NOT_EXIST]");
    EXPECT_EQ(EventsOf({reports.end() - 2, reports.end()}),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
}

// Another local user who can write the package's folder swaps setup.exe
// after extraction and before the user presses Install: another program
// renamed over it, the same file rewritten in place with its modification
// time put back, or a link to another program. Install refuses each with its
// message and starts nothing; the file extraction wrote runs untouched.
TEST_F(ControllerTest, ASetupProgramSwappedAfterExtractionIsNeverStarted) {
    const fs::path record = sandbox / "setup-arguments";
    fs::path planted;  // what the planted program of the case touches when it runs
    // A one-part package whose setup program records its arguments when it runs.
    offerPackage({RecordingSetupEntry(record)}, 1);
    const fs::path setup = downloads / "pkg/setup.exe";
    // A program of the same size as the extracted one, which says it ran.
    auto plant = [&](const fs::path& at) {
        const std::string original = readFile(setup);
        std::string evil = "#!/bin/sh\ntouch '" + planted.string() + "'\n";
        ASSERT_LT(evil.size(), original.size());
        evil.resize(original.size(), '#');
        testsupport::writeFile(at, evil);
        // owner_all lets the owner execute the planted file.
        fs::permissions(at, fs::perms::owner_all);
    };
    struct Case {
        const char* what;
        std::function<void()> swap;
    };
    const std::vector<Case> cases = {
        {"another program renamed over it",
         [&] {
             plant(sandbox / "other");
             // rename puts a different file at the same path as setup.exe.
             fs::rename(sandbox / "other", setup);
         }},
        {"rewritten in place, its time put back",
         [&] {
             // The times are read before overwriting so that they can be restored afterwards.
             struct stat before {};
             ASSERT_EQ(stat(setup.c_str(), &before), 0);
             plant(setup);
             // utimensat puts back the old access and modification times, so only the content
             // differs from what extraction wrote.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, setup.c_str(), times, 0), 0);
         }},
        {"a link to another program",
         [&] {
             plant(sandbox / "linked");
             fs::remove(setup);
             // setup.exe becomes a symbolic link to the planted program.
             fs::create_symlink(sandbox / "linked", setup);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own marker path, so a file left by an earlier case cannot pass or
        // fail a later one.
        planted = sandbox / (std::string("ran: ") + c.what);
        freshSettings();
        // Message boxes and started targets accumulate across runs, so the checks below compare
        // against counts taken before this case.
        const size_t boxesBefore = frontEnd.messageBoxes().size();
        const size_t startsBefore = shell.targets().size();
        bool endedAfterSetup = true;
        run([&](Driver& driver) {
            ASSERT_TRUE(driver.click(kStart));
            ASSERT_TRUE(driver.waitFor([&] { return driver.enabled(kSetup); }));
            // The swap happens after extraction has finished and before Setup is clicked.
            c.swap();
            ASSERT_TRUE(driver.click(kSetup));
            endedAfterSetup = driver.onUi([&] { return driver.dialog.Dialog().ended(); });
            driver.requestClose();
        });
        EXPECT_FALSE(endedAfterSetup);
        EXPECT_EQ(shell.targets().size(), startsBefore) << "something was started";
        const auto boxes = frontEnd.messageBoxes();
        EXPECT_EQ(boxes.size(), boxesBefore + 1);
        // Guarded so that back() is only read when a new box exists, even after the count check
        // above has failed.
        if (boxes.size() > boxesBefore) {
            // The message names the full path of setup.exe inside the catalogue key's brackets.
            EXPECT_EQ(boxes.back().text, L"[ERROR_SETUP_EXE_CHANGED " + setup.wstring() + L" ]");
        }
        // Neither the planted program nor the extracted one ran: both the marker and the argument
        // record are absent.
        EXPECT_FALSE(fs::exists(planted));
        EXPECT_FALSE(fs::exists(record));
    }
}

// The queue's QUEUE_CANCEL closes the window for good while Setup's message
// box is still open; Setup then returns into a controller without settings.
TEST_F(ControllerTest, AWindowClosedForGoodUnderSetupsMessageBoxEndsCleanly) {
    // A package without a setup program, so Setup opens its message box.
    offerPackage({fileEntry("readme.txt", "no setup here")}, 1);
    run([&](Driver& driver) {
        ASSERT_TRUE(driver.click(kStart));
        ASSERT_TRUE(driver.waitFor([&] { return driver.enabled(kSetup); }));
        // The callback runs while a message box is open and keeps the UI running until the dialog
        // has ended, so the close is processed underneath the box.
        frontEnd.whileMessageBoxOpen(
            [&] { ui.runUntil([&] { return driver.dialog.Dialog().ended(); }); });
        // Close is requested first and Setup is called in the same UI task, so Setup's box opens
        // while the close is still pending.
        driver.onUi([&] {
            driver.dialog.Close();
            driver.dialog.Setup();
        });
    });
    // No Failed report appears for the missing setup program here: extraction is followed directly
    // by the two close events.
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<ReportKind>(events.end() - 3, events.end()),
              (std::vector<ReportKind>{ReportKind::Extracted, ReportKind::CanceledForClose,
                                       ReportKind::WindowClosed}));
}

TEST_F(ControllerTest, ClosingDuringADownloadStopsTheQueueAndClosesOnceItHasStopped) {
    withScriptEngine = false;  // the dialog is the user's window
    // 1 MiB in two parts at 20 KiB per second would take about 51 seconds, so the download is
    // still running when the close is requested.
    offerPackage({fileEntry("big.bin", patternContent(1 << 20, 3))}, 2);
    testsupport::Faults slow;
    slow.throttleBytesPerSecond = 20 * 1024;
    server.setFaults(slow);
    bool shownAfterFirstRequest = false;
    const auto end = run([&](Driver& driver) {
        ASSERT_TRUE(driver.click(kStart));
        // Waits until some part has reported progress, so that the close lands during the
        // download.
        ASSERT_TRUE(driver.waitForReports(ReportKind::PartProgress));
        driver.onUi([&] {
            // The first close request only starts stopping the queue; right after it, the window
            // must still be on screen and the dialog not ended.
            driver.dialog.Dialog().requestClose();
            shownAfterFirstRequest = frontEnd.windowOnScreen() && !driver.dialog.Dialog().ended();
        });
    });
    EXPECT_EQ(end, 0);
    EXPECT_TRUE(shownAfterFirstRequest);
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    ASSERT_GE(events.size(), 3u);
    // The close shows up as CanceledForClose followed by WindowClosed, as the last two events.
    EXPECT_EQ(std::vector<ReportKind>(events.end() - 2, events.end()),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    // Nothing was extracted, and no package folder is left.
    EXPECT_EQ(std::ranges::count(events, ReportKind::Extracted), 0);
    EXPECT_FALSE(fs::exists(downloads / "pkg"));
}

TEST_F(ControllerTest, AStartAfterAStopReportsTheProgressOfEachPartAgain) {
    // 600 KiB in two parts at 30 KiB per second leaves time to stop once part 2 starts; the
    // expected reports show part 1 finished by then.
    offerPackage({fileEntry("big.bin", patternContent(600 * 1024, 4))}, 2);
    testsupport::Faults slow;
    slow.throttleBytesPerSecond = 30 * 1024;
    server.setFaults(slow);
    bool startWhileStopping = true, browseWhileStopping = true;
    std::wstring statusAfterStop;
    run([&](Driver& driver) {
        ASSERT_TRUE(driver.click(kStart));
        // Waits for part 2's first progress report, "2:0".
        ASSERT_TRUE(driver.waitFor([&] {
            const auto seen = progressReports(ReportsOf(server));
            return std::ranges::find(seen, "2:0") != seen.end();
        }));
        driver.onUi([&] {
            // Stop is called on the UI thread, and Start and Browse are read in the same task,
            // before the queue has stopped.
            driver.dialog.Stop();
            startWhileStopping = driver.dialog.Dialog().control(kStart)->enabled();
            browseWhileStopping = driver.dialog.Dialog().control(kBrowse)->enabled();
            statusAfterStop = driver.dialog.Dialog().control(kStatus)->caption();
        });
        // Both controls come back only once stopping has finished.
        ASSERT_TRUE(
            driver.waitFor([&] { return driver.enabled(kStart) && driver.enabled(kBrowse); }));
        // Throttling is removed so the second run finishes quickly.
        server.setFaults({});
        ASSERT_TRUE(driver.click(kStart));
        ASSERT_TRUE(driver.waitFor([&] { return driver.enabled(kSetup); }));
        driver.requestClose();
    });
    EXPECT_FALSE(startWhileStopping);
    EXPECT_FALSE(browseWhileStopping);
    EXPECT_EQ(statusAfterStop, CatalogueText("STATUS_CANCELED"));
    const auto reports = ReportsOf(server);
    // The search begins after the first report, the first Started, so that it finds the second
    // one.
    const auto secondStart = std::find_if(
        reports.begin() + 1, reports.end(),
        [](const ReceivedReport& report) { return report.event == ReportKind::Started; });
    ASSERT_NE(secondStart, reports.end());
    const std::vector<ReceivedReport> first(reports.begin(), secondStart);
    const std::vector<ReceivedReport> second(secondStart, reports.end());
    // The first run ends with Stopped, after part 1 had finished and part 2 had only begun.
    EXPECT_EQ(EventsOf(first).back(), ReportKind::Stopped);
    EXPECT_EQ(progressReports(first), (std::vector<std::string>{"1:0", "1:1", "2:0"}));
    // The finished part has nothing more to say; the other one starts again.
    EXPECT_EQ(progressReports(second), (std::vector<std::string>{"2:0", "2:1"}));
    // After the restart the joined file has its full size, 600 * 1024 = 614400 bytes.
    EXPECT_EQ(fs::file_size(downloads / "pkg/big.bin"), 600u * 1024);
}

}  // namespace
}  // namespace controllertest
