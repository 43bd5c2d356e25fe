// Queue events, raised by the test on threads of its own as the engine would,
// turned into the window's status, progress and buttons, the script calls and
// the reports.
#include <gtest/gtest.h>

#include "controller/dialog_template.h"
#include "controller_fixture.h"
#include "settings/launcher_settings.h"

namespace controllertest {
namespace {

using namespace dialog_item;

// Raises the event on the queue from a thread of its own, as the engine does,
// and returns once the raise has returned.
void raiseOnEngineThread(CKestrowDlg& dialog, const NorvEventParams& params) {
    // The lambda captures the dialog and params by reference. That holds because join waits before
    // this function returns, so both outlive the engine thread.
    std::thread engine([&] { dialog.Queue().Raise(params); });
    engine.join();
}

// Only the type is set. Every other field keeps a default-built NorvEventParams value, and callers
// set the fields their event needs.
NorvEventParams event(NorvEventType type) {
    NorvEventParams params;
    params.type = type;
    return params;
}

// A QUEUE_PROGRESS event for the part with this one-based id. The percent is passed unclamped, so
// values above 100 reach the controller as they are.
NorvEventParams progress(int id, double percent) {
    NorvEventParams params = event(QUEUE_PROGRESS);
    params.id = id;
    params.percent = percent;
    return params;
}

// The reports that came before the close path's 17 and 0.
std::vector<ReceivedReport> reportsBeforeClosing(const testsupport::TestHttpServer& server) {
    std::vector<ReceivedReport> reports = ReportsOf(server);
    // The close path's two reports are expected last. They are checked and cut off, so each test
    // compares only the reports its own events caused.
    EXPECT_GE(reports.size(), 2u);
    EXPECT_EQ(EventsOf({reports.end() - 2, reports.end()}),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    reports.resize(reports.size() - 2);
    return reports;
}

TEST_F(ControllerTest, AnEngineEventIsHandledOnceOnTheUiThread) {
    // Four parts whose URLs are never served, so no download finishes and only the test's events
    // move the queue.
    answerPackageRequest(unservedReply(4));
    // The dialog is the user's window: the front-end sees every change of it.
    withScriptEngine = false;
    std::thread::id uiThread;
    size_t updatesBefore = 0;
    std::wstring statusAfterRaise;
    run([&](Driver& driver) {
        // The UI thread's id, taken by running a lambda there, to compare with the threads the
        // front-end later saw.
        uiThread = driver.onUi([] { return std::this_thread::get_id(); });
        // Updates counted before the raise are left out, so only those the event caused are
        // checked.
        updatesBefore = frontEnd.updatingThreads().size();
        NorvEventParams testing = event(QUEUE_TESTING);
        // current is zero-based: 1 of 4 shows as "(2/4)" and is reported with param 2.
        testing.current = 1;
        testing.total = 4;
        raiseOnEngineThread(driver.dialog, testing);
        // The raise returned only once the UI thread had handled the event.
        statusAfterRaise =
            driver.onUi([&] { return driver.dialog.Dialog().control(kStatus)->caption(); });
        // Ends the modal run, so run returns and the checks below see the finished state.
        driver.requestClose();
    });
    EXPECT_EQ(statusAfterRaise, CatalogueText("STATUS_ACCESSSING") + L"(2/4)");
    const std::vector<std::thread::id> updaters = frontEnd.updatingThreads();
    ASSERT_GT(updaters.size(), updatesBefore);
    // Each update after the baseline came from the UI thread, though the event was raised on a
    // thread of its own.
    for (size_t i = updatesBefore; i < updaters.size(); ++i) EXPECT_EQ(updaters[i], uiThread);

    const auto reports = reportsBeforeClosing(server);
    // Besides the close path, the one event gave one report: PartTested with the shown part number
    // and the total.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event, ReportKind::PartTested);
    EXPECT_EQ(reports[0].param, 2);
    EXPECT_EQ(reports[0].param2, 4);
}

TEST_F(ControllerTest, ProgressOfOnePartMovesTheOverallBar) {
    answerPackageRequest(unservedReply(4));
    struct Case {
        int id;
        double percent;
        int bar;
        double position;
        const char* overall;
        const char* cell;
    };
    // The expected values follow ((id - 1) * 100 + percent) / 4, as if the parts before id were
    // done. Part 3 at 50 gives (200 + 50) / 4 = 62.5, and part 2 at 33.33 gives 133.33 / 4 =
    // 33.3325. The bar truncates (62.5 to 62) and the line rounds to one decimal. The cell keeps
    // the part's own percent, and part 4 at 150 gives 112.5, which is capped at 100.
    const Case cases[] = {
        {3, 50, 62, 62.5, "62.5", "50.0%"},
        {1, 0, 0, 0, "0.0", "0.0%"},
        {2, 33.33, 33, 33.3325, "33.3", "33.3%"},
        {4, 150, 100, 100, "100.0", "150.0%"},
    };
    struct Seen {
        int bar;
        std::wstring line;
        std::wstring cell;
        std::wstring speed;
    };
    std::vector<Seen> seen;
    run([&](Driver& driver) {
        // The cases run in order on one dialog. Each value is read on the UI thread right after
        // its raise returned.
        for (const Case& c : cases) {
            raiseOnEngineThread(driver.dialog, progress(c.id, c.percent));
            seen.push_back(driver.onUi([&] {
                Window& window = driver.dialog.Dialog();
                return Seen{window.control(kProgress)->position(),
                            window.control(kStatus)->caption(),
                            window.control(kPartsList)->cell(static_cast<size_t>(c.id - 1), 2),
                            driver.dialog.Queue().item(c.id - 1)->getSpeed()};
            }));
        }
        driver.requestClose();
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    // One SetProgressPosition per event, carrying the capped but untruncated position.
    const auto positions = scriptEngine.functions.callsOf("SetProgressPosition");
    ASSERT_EQ(positions.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].bar, c.bar);
        EXPECT_EQ(seen[i].line, CatalogueText("INFO_PROGRESS") + L": " + Wide(c.overall) +
                                    L"%     " + CatalogueText("INFO_SPEED") + L": " +
                                    seen[i].speed);
        EXPECT_EQ(seen[i].cell, Wide(c.cell));
        EXPECT_EQ(positions[i], WrittenCall("SetProgressPosition", {NumberArg(c.position)}));
    }
}

TEST_F(ControllerTest, EachPartReportsItsFirstProgressAndItsEndOnce) {
    answerPackageRequest(unservedReply(4));
    run([&](Driver& driver) {
        // Part 1 goes 10, 20, 100, 100. Part 2 reaches 100 first, then falls to 50 and rises to
        // 120.
        for (const auto& [id, percent] : std::vector<std::pair<int, double>>{
                 {1, 10}, {1, 20}, {1, 100}, {1, 100}, {2, 100}, {2, 50}, {2, 120}}) {
            raiseOnEngineThread(driver.dialog, progress(id, percent));
        }
        driver.requestClose();
    });
    std::vector<std::string> reported;
    for (const ReceivedReport& report : reportsBeforeClosing(server)) {
        EXPECT_EQ(report.event, ReportKind::PartProgress);
        EXPECT_EQ(report.param2, 4);
        reported.push_back(std::to_string(report.param) + ":" + report.msg.value_or("-"));
    }
    // msg "0" marks a part's first progress and "1" its end, each sent once per part. Part 1's 20
    // and second 100 send nothing. Part 2 reports its end at 100 before its start at 50, then
    // nothing for 120. param2 is the part count.
    EXPECT_EQ(reported, (std::vector<std::string>{"1:0", "1:1", "2:1", "2:0"}));
}

TEST_F(ControllerTest, ExtractedEntriesAreReportedOnceIgnoringCase) {
    answerPackageRequest(unservedReply(2));
    // Two names differ from earlier ones only by case, accented letters included, and one name is
    // empty.
    const std::vector<std::pair<std::wstring, double>> entries = {{L"Setup.exe", 12.5},
                                                                  {L"SETUP.EXE", 50},
                                                                  {L"", 0},
                                                                  {L"data/été.txt", 75},
                                                                  {L"DATA/ÉTÉ.TXT", 90}};
    std::vector<std::wstring> lines;
    bool stopEnabled = true, setupEnabled = true;
    int bar = 0;
    run([&](Driver& driver) {
        for (const auto& [name, percent] : entries) {
            NorvEventParams unzipping = event(QUEUE_UNZIPPING);
            // text points into entries, which outlives every raise, since raiseOnEngineThread
            // waits for the raise to return.
            unzipping.text = name.c_str();
            unzipping.percent = percent;
            raiseOnEngineThread(driver.dialog, unzipping);
            lines.push_back(driver.caption(kStatus));
        }
        driver.onUi([&] {
            stopEnabled = driver.dialog.Dialog().control(kStop)->enabled();
            setupEnabled = driver.dialog.Dialog().control(kSetup)->enabled();
            bar = driver.dialog.Dialog().control(kProgress)->position();
        });
        driver.requestClose();
    });
    EXPECT_EQ(lines.front(), CatalogueText("STATUS_UNZIPPING") + L" Setup.exe (12.5%)");
    // An empty name still gives the line, with two spaces where the name would be.
    EXPECT_EQ(lines[2], CatalogueText("STATUS_UNZIPPING") + L"  (0.0%)");
    EXPECT_FALSE(stopEnabled);
    EXPECT_FALSE(setupEnabled);
    // The bar stands at 100 while extracting. It does not follow the unzip percentage.
    EXPECT_EQ(bar, 100);
    std::vector<std::string> reported;
    for (const ReceivedReport& report : reportsBeforeClosing(server)) {
        EXPECT_EQ(report.event, ReportKind::EntryExtracted);
        reported.push_back(report.msg.value_or("-"));
    }
    // Only the first spelling of each name is reported, compared without case even for non-ASCII
    // letters. The empty name is not reported.
    EXPECT_EQ(reported, (std::vector<std::string>{"Setup.exe", "data/été.txt"}));
    std::vector<std::string> disabled;
    // Each unzipping event disables Stop and Setup through the script again, so five events give
    // ten calls in pairs.
    for (size_t i = 0; i < entries.size(); ++i)
        disabled.insert(disabled.end(),
                        {"EnableButton(\"ButtonStop\", 0)", "EnableButton(\"ButtonSetup\", 0)"});
    EXPECT_EQ(scriptEngine.functions.callsOf("EnableButton"), disabled);
}

// Each stage event: its status line, progress, buttons and report.
TEST_F(ControllerTest, StageEventsShowTheirLineAndReport) {
    answerPackageRequest(unservedReply(3));
    struct Case {
        const char* name;
        NorvEventParams params;
        std::wstring line;
        ReportKind event;
        int param;
        int param2;
        std::optional<std::string> msg;
    };
    NorvEventParams combining = event(QUEUE_COMBINING);
    // Zero-based: part 0 of 3 shows as "(1/3)" and is reported as param 1.
    combining.current = 0;
    combining.total = 3;
    NorvEventParams clearing = event(QUEUE_CLEARING);
    clearing.current = 2;
    clearing.total = 3;
    NorvEventParams failed = event(QUEUE_FAIL);
    // The error is a catalogue key. The status line shows its text, and the report's msg carries
    // the same text.
    failed.error = L"ERROR_COMBINE_FAIL";
    NorvEventParams failedUnknown = event(QUEUE_FAIL);
    // A key the catalogue lacks leaves the text after "STATUS_FAILED: " empty and sends no msg
    // field.
    failedUnknown.error = L"NOT_IN_THE_CATALOGUE";
    const std::vector<Case> cases = {
        {"download end", event(QUEUE_DOWNLOAD_END), CatalogueText("STATUS_DOWNLOADED"),
         ReportKind::Downloaded, 0, 0, std::nullopt},
        {"combining", combining, CatalogueText("STATUS_COMBINING") + L"(1/3)",
         ReportKind::PartJoined, 1, 3, std::nullopt},
        {"clearing", clearing, CatalogueText("STATUS_CLEARING") + L"(3/3)", ReportKind::PartCleared,
         3, 3, std::nullopt},
        {"failure", failed,
         CatalogueText("STATUS_FAILED") + L": " + CatalogueText("ERROR_COMBINE_FAIL"),
         ReportKind::Failed, 0, 0, "[ERROR_COMBINE_FAIL]"},
        {"failure the catalogue lacks", failedUnknown, CatalogueText("STATUS_FAILED") + L": ",
         ReportKind::Failed, 0, 0, std::nullopt},
        {"unzip end", event(QUEUE_UNZIP_END), CatalogueText("STATUS_UNZIPPED"),
         ReportKind::Extracted, 0, 0, std::nullopt},
    };
    std::vector<std::wstring> lines;
    // Started opposite to the expected values, so a read that never happens fails the checks.
    bool stopEnabled = true, setupEnabled = false;
    run([&](Driver& driver) {
        for (const Case& c : cases) {
            raiseOnEngineThread(driver.dialog, c.params);
            lines.push_back(driver.caption(kStatus));
        }
        stopEnabled = driver.enabled(kStop);
        setupEnabled = driver.enabled(kSetup);
        driver.requestClose();
    });
    const auto reports = reportsBeforeClosing(server);
    ASSERT_EQ(reports.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines[i], c.line);
        EXPECT_EQ(reports[i].event, c.event);
        EXPECT_EQ(reports[i].param, c.param);
        EXPECT_EQ(reports[i].param2, c.param2);
        EXPECT_EQ(reports[i].msg, c.msg);
        // Nine fields, and "msg" as the tenth only when there is a text.
        EXPECT_EQ(reports[i].fields.size(), c.msg ? 10u : 9u);
    }
    EXPECT_FALSE(stopEnabled);
    EXPECT_TRUE(setupEnabled);
    // Over the whole sequence the script was told once to hide Stop and once to show Setup.
    EXPECT_EQ(scriptEngine.functions.callsOf("ShowButton"),
              (std::vector<std::string>{"ShowButton(\"ButtonStop\", 0)",
                                        "ShowButton(\"ButtonSetup\", 1)"}));
    // None of these events, the failure included, asked for a system shutdown.
    EXPECT_EQ(shutdown.requests, 0);
}

// Beside the status line: the stage in words, and the title with the
// percentage only while parts are downloading.
TEST_F(ControllerTest, EventsShowTheStageInWordsAndTheTitleCarriesThePercentage) {
    answerPackageRequest(unservedReply(4));
    NorvEventParams testing = event(QUEUE_TESTING);
    testing.total = 4;
    NorvEventParams combining = event(QUEUE_COMBINING);
    combining.total = 4;
    NorvEventParams unzipping = event(QUEUE_UNZIPPING);
    unzipping.text = L"setup.exe";
    struct Case {
        const char* name;
        NorvEventParams params;
        const char* stage;  // the last SetStage's text
        const char* title;  // the dialog's title afterwards
    };
    // Parts that were never started stand at "checking": their size is not
    // known yet.
    const std::vector<Case> cases = {
        {"testing", testing, "[STAGE_CHECKING]", "[TITLE]"},
        {"progress", progress(2, 50), "[STAGE_CHECKING]", "[TITLE_PROGRESS 37 [TITLE]]"},
        {"progress of the last part", progress(4, 99.9), "[STAGE_CHECKING]",
         "[TITLE_PROGRESS 99 [TITLE]]"},
        {"download end", event(QUEUE_DOWNLOAD_END), "[STAGE_JOINING]", "[TITLE]"},
        {"combining", combining, "[STAGE_JOINING]", "[TITLE]"},
        {"unzipping", unzipping, "[STAGE_EXTRACTING]", "[TITLE]"},
        {"progress again", progress(1, 10), "[STAGE_CHECKING]", "[TITLE_PROGRESS 2 [TITLE]]"},
        {"failure", event(QUEUE_FAIL), "", "[TITLE]"},
    };
    // The title shows the overall percentage truncated. Part 2 at 50 gives (100 + 50) / 4 = 37.5,
    // shown as 37. Part 4 at 99.9 gives 99.975, shown as 99. Part 1 at 10 gives 2.5, shown as 2.
    std::vector<std::wstring> titles;
    std::vector<std::string> stages;
    run([&](Driver& driver) {
        for (const Case& c : cases) {
            raiseOnEngineThread(driver.dialog, c.params);
            titles.push_back(driver.onUi([&] { return driver.dialog.Dialog().title(); }));
            const auto calls = scriptEngine.functions.callsOf("SetStage");
            stages.push_back(calls.empty() ? "<none>" : calls.back());
        }
        driver.requestClose();
    });
    ASSERT_EQ(titles.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(titles[i], Wide(cases[i].title));
        // For the failure, the expected call is SetStage with an empty text.
        EXPECT_EQ(stages[i], WrittenCall("SetStage", {TextArg(Wide(cases[i].stage))}));
    }
    // The script window gets the same titles; no time left from a few
    // samples at once.
    const auto scriptTitles = scriptEngine.functions.callsOf("SetTitle");
    ASSERT_FALSE(scriptTitles.empty());
    // After the failure, the script's last title is the plain one.
    EXPECT_EQ(scriptTitles.back(), WrittenCall("SetTitle", {TextArg(L"[TITLE]")}));
    // Every SetTimeLeft call, if any was made, carries an empty text.
    for (const std::string& left : scriptEngine.functions.callsOf("SetTimeLeft"))
        EXPECT_EQ(left, "SetTimeLeft(\"\")");
}

TEST_F(ControllerTest, DebugModeShowsTheChineseProgressLineAndCallsNoScript) {
    answerPackageRequest(unservedReply(4));
    // Testing mode switches the status line to a fixed-format line and calls no script at all.
    theSettings->mode = L"testing";
    theSettings->testing = true;
    std::wstring line, status;
    run([&](Driver& driver) {
        raiseOnEngineThread(driver.dialog, progress(3, 50));
        line = driver.caption(kStatus);
        status = driver.onUi([&] {
            // Item index 2 is the part with id 3. Its status name is read on the UI thread to
            // build the expected line.
            return std::wstring(NorvMissionStatusName(driver.dialog.Queue().item(2)->getStatus()));
        });
        // A later stage event, to show that it calls no script either.
        raiseOnEngineThread(driver.dialog, event(QUEUE_UNZIP_END));
        driver.requestClose();
    });
    // The line holds the part number over the count, the catalogue text of the item's status and
    // the part's percentage.
    EXPECT_EQ(line, L"正在进行第3/4个任务：[STATUS_" + status + L"](50.0%)");
    EXPECT_TRUE(scriptEngine.functions.calls().empty());
}

}  // namespace
}  // namespace controllertest
