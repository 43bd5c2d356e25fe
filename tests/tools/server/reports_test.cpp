#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_error.h"
#include "cli/reports_command.h"
#include "store/report_listing.h"
#include "store/report_store.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CommandError;
using kestrow::server::CrashReport;
using kestrow::server::EventReport;
using kestrow::server::ReportStore;
using kestrow::server::UsageError;

EventReport event(const char* pid, int32_t number, kestrow::server::ReportField msg) {
    EventReport report;
    report.peer = "127.0.0.1";
    report.pid = pid;
    report.version = "1.0.0.1";
    report.event = number;
    report.param = "1";
    report.param2 = "3";
    report.logid = "";
    report.pc = "host";
    report.mac = "0A-1B-2C-3D-4E-5F";
    report.debug = "0";
    report.msg = std::move(msg);
    return report;
}

std::string list(const std::vector<std::string>& args) {
    std::ostringstream out;
    kestrow::server::runReports(args, out);
    return out.str();
}

class ReportsTest : public ::testing::Test {
  protected:
    ReportsTest() {
        ReportStore store(database, ReportStore::Access::Record);
        store.recordEvent(event("7", 1, std::nullopt));
        store.recordEvent(event("8", 6, "0"));
        store.recordEvent(event("7", 18, "say \"no\"\n\tC:\\x \x01 \xE4\xBA\xA7"));
        CrashReport crash;
        crash.peer = "::1";
        crash.pid = "7";
        crash.pc = "my pc";
        crash.dumpName = "DumpFile.dmp";
        store.recordCrash(crash, std::string("\0dump\xFF", 6));
        crash.pid = "8";
        store.recordCrash(crash, std::nullopt);
        times = store.eventReports(std::nullopt);
        crashes = store.crashReports(std::nullopt);
    }

    testsupport::Sandbox sandbox;
    fs::path database = sandbox / "reports.db";
    std::vector<EventReport> times;
    std::vector<CrashReport> crashes;
};

TEST_F(ReportsTest, ListsEveryReportOnOneLineInArrivalOrder) {
    ASSERT_EQ(times.size(), 3u);
    ASSERT_EQ(crashes.size(), 2u);
    const std::string fields =
        " 127.0.0.1 pid=7 version=1.0.0.1 event=%E param=1 param2=3 logid=\"\" pc=host "
        "mac=0A-1B-2C-3D-4E-5F debug=0";
    auto line = [&](const char* start, const std::string& time, std::string pid, const char* number,
                    const std::string& rest) {
        std::string text = fields;
        text.replace(text.find("%E"), 2, number);
        text.replace(text.find("pid=7"), 5, "pid=" + pid);
        return std::string(start) + " " + time + text + rest + "\n";
    };
    const std::string expected = line("event 1", times[0].receivedAt, "7", "1", "") +
                                 line("event 2", times[1].receivedAt, "8", "6", " msg=0") +
                                 line("event 3", times[2].receivedAt, "7", "18",
                                      " msg=\"say \\\"no\\\"\\n\\tC:\\\\x \\x01 \xE4\xBA\xA7\"") +
                                 "crash 1 " + crashes[0].receivedAt +
                                 " ::1 pid=7 pc=\"my pc\" dump=DumpFile.dmp size=6\n" + "crash 2 " +
                                 crashes[1].receivedAt + " ::1 pid=8 pc=\"my pc\" dump=none\n";
    EXPECT_EQ(list({"--db", database.string()}), expected);
}

TEST_F(ReportsTest, PidSelectsOneProduct) {
    const std::string listing = list({"--db", database.string(), "--pid", "8"});
    std::istringstream lines(listing);
    std::vector<std::string> starts;
    for (std::string text; std::getline(lines, text);) starts.push_back(text.substr(0, 7));
    EXPECT_EQ(starts, (std::vector<std::string>{"event 2", "crash 2"}));
    EXPECT_EQ(list({"--db", database.string(), "--pid", "9"}), "");
}

TEST_F(ReportsTest, DumpIsSavedToAFile) {
    const fs::path target = sandbox / "saved.dmp";
    EXPECT_EQ(list({"--db", database.string(), "--dump", "1", "--out", target.string()}),
              "saved the dump of crash report 1 (6 bytes) to " + target.string() + "\n");
    EXPECT_EQ(testsupport::readFile(target), std::string("\0dump\xFF", 6));
    EXPECT_THROW(list({"--db", database.string(), "--dump", "2", "--out", target.string()}),
                 CommandError);
    EXPECT_THROW(list({"--db", database.string(), "--dump", "3", "--out", target.string()}),
                 CommandError);
    EXPECT_THROW(list({"--db", database.string(), "--dump", "x", "--out", target.string()}),
                 UsageError);
    EXPECT_THROW(list({"--db", database.string(), "--dump", "1"}), UsageError);
}

TEST_F(ReportsTest, ListingNeedsAnExistingReportDatabase) {
    testsupport::writeFile(sandbox / "other.db", "not a database at all, just some text here");
    struct Case {
        fs::path file;
        const char* message;
    };
    for (const Case& c : {Case{sandbox / "absent.db", "there is no report database at"},
                          Case{sandbox / "other.db", "file is not a database"}}) {
        try {
            list({"--db", c.file.string()});
            ADD_FAILURE() << "listed " << c.file;
        } catch (const CommandError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_FALSE(fs::exists(sandbox / "absent.db"));
}

}  // namespace
