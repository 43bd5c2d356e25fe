/*
 * Writes one fixed batch of three event reports and two crash reports into a fresh report store
 * through its Record access, then runs the `reports` command over that same store and checks the
 * text it prints. The suite runs once for each StoreKind in servertest::kBothStores. The fixture
 * constructor does the writing before every test body. `list` puts the store's own selecting
 * arguments in front of each test's options. The reports read back into `times` and `crashes`
 * supply the stored receivedAt values that the expected lines are built from.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/reports_command.h"
#include "command/command_error.h"
#include "report_store_fixture.h"
#include "store/report_listing.h"
#include "store/report_store.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CommandError;
using kestrow::server::CrashReport;
using kestrow::server::EventReport;
using kestrow::server::ReportBatch;
using kestrow::server::ReportStore;
using kestrow::server::UsageError;
using servertest::StoreKind;

EventReport event(const char* pid, int32_t number, kestrow::server::ReportField msg) {
    // The counter is static, so keys keep rising across every test in the process and stay unique
    // within each store.
    static int keys = 0;
    EventReport report;
    report.key = "test-" + std::to_string(++keys);
    // Only the seconds digit changes, keys % 10; the third call, for example, gives a time ending
    // in ":03.123Z".
    report.receivedAt = "2024-05-01T12:00:0" + std::to_string(keys % 10) + ".123Z";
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

// Any CommandError or UsageError thrown by runReports reaches the caller, and the tests below
// expect this.
std::string listReports(const std::vector<std::string>& args) {
    std::ostringstream out;
    kestrow::server::runReports(args, out);
    return out.str();
}

// Reports written to the store as the server's writer writes them, then
// listed by `reports` on the same store.
class ReportsTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    // Runs before each test body on a store that the sandbox makes new for that test, so the
    // listing holds exactly this batch.
    ReportsTest() {
        const auto writing = store.open(ReportStore::Access::Record);
        ReportBatch batch;
        // The three messages cover three cases: no msg at all (no msg field is listed), a plain
        // "0" (listed unquoted), and text with a quote, newline, tab, backslash, a control byte
        // and non-ASCII bytes (listed quoted and escaped, with the non-ASCII bytes kept as they
        // are).
        batch.events.push_back(event("7", 1, std::nullopt));
        batch.events.push_back(event("8", 6, "0"));
        batch.events.push_back(event("7", 18, "say \"no\"\n\tC:\\x \x01 \xE4\xBA\xA7"));
        CrashReport crash;
        crash.key = "crash-1";
        crash.receivedAt = "2024-05-01T12:00:09.000Z";
        crash.peer = "::1";
        crash.pid = "7";
        crash.pc = "my pc";
        crash.dumpName = "DumpFile.dmp";
        batch.crashes.push_back(
            {crash, kestrow::server::SpooledDump::fromBytes(std::string("\0dump\xFF", 6))});
        // The same CrashReport is reused, so peer and pc stay the same; the null dump is listed as
        // dump=none.
        crash.key = "crash-2";
        crash.pid = "8";
        batch.crashes.push_back({crash, nullptr});
        writing->write(batch);
        // Reads the stored reports back with std::nullopt as the argument, so the expected lines
        // use the times the store actually kept.
        times = writing->eventReports(std::nullopt);
        crashes = writing->crashReports(std::nullopt);
    }

    // `args` is taken by value, so the store-naming arguments are put in front of a copy and the
    // caller's list is left unchanged.
    std::string list(std::vector<std::string> args) const {
        const std::vector<std::string> naming = store.commandLine();
        args.insert(args.begin(), naming.begin(), naming.end());
        return listReports(args);
    }

    // Members are built in declaration order, so `sandbox` exists before `store` uses its path,
    // and both exist before the constructor body writes the batch.
    testsupport::Sandbox sandbox;
    servertest::TestReportStore store{GetParam(), sandbox.path()};
    std::vector<EventReport> times;
    std::vector<CrashReport> crashes;
};

TEST_P(ReportsTest, ListsEveryReportOnOneLineInArrivalOrder) {
    ASSERT_EQ(times.size(), 3u);
    ASSERT_EQ(crashes.size(), 2u);
    const std::string fields =
        " 127.0.0.1 pid=7 version=1.0.0.1 event=%E param=1 param2=3 logid=\"\" pc=host "
        "mac=0A-1B-2C-3D-4E-5F debug=0";
    // Fills the shared event template for one line: %E becomes the event number and "pid=7"
    // becomes the given pid; `rest` adds msg when there is one.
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
    EXPECT_EQ(list({}), expected);
}

// Filtering keeps the overall numbers: the pid 8 event is still "event 2", not "event 1". An
// unknown pid gives empty output, not an error.
TEST_P(ReportsTest, PidSelectsOneProduct) {
    const std::string listing = list({"--pid", "8"});
    std::istringstream lines(listing);
    std::vector<std::string> starts;
    // The first 7 characters are just "event N" or "crash N".
    for (std::string text; std::getline(lines, text);) starts.push_back(text.substr(0, 7));
    EXPECT_EQ(starts, (std::vector<std::string>{"event 2", "crash 2"}));
    EXPECT_EQ(list({"--pid", "9"}), "");
}

// Dump numbers count crash reports from 1. Crash 2 has no dump and crash 3 does not exist, and
// both raise CommandError; a non-numeric number or a missing --out is a UsageError.
TEST_P(ReportsTest, DumpIsSavedToAFile) {
    const fs::path target = sandbox / "saved.dmp";
    EXPECT_EQ(list({"--dump", "1", "--out", target.string()}),
              "saved the dump of crash report 1 (6 bytes) to " + target.string() + "\n");
    EXPECT_EQ(testsupport::readFile(target), std::string("\0dump\xFF", 6));
    EXPECT_THROW(list({"--dump", "2", "--out", target.string()}), CommandError);
    EXPECT_THROW(list({"--dump", "3", "--out", target.string()}), CommandError);
    EXPECT_THROW(list({"--dump", "x", "--out", target.string()}), UsageError);
    EXPECT_THROW(list({"--dump", "1"}), UsageError);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportsTest, servertest::kBothStores, servertest::storeName);

TEST(ReportListing, NeedsAnExistingReportStore) {
    testsupport::Sandbox sandbox;
    testsupport::writeFile(sandbox / "other.db", "not a database at all, just some text here");
    // A server that runs but holds no reports, and a port where none listens.
    const servertest::TemporaryPostgres empty;
    const std::string nobodyThere = "postgresql://kestrow@127.0.0.1:1/postgres";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--db", (sandbox / "absent.db").string()}, "there is no report database at"},
        {{"--db", (sandbox / "other.db").string()}, "file is not a database"},
        {{"--reports", empty.url()}, "holds no reports of kestrow-server"},
        {{"--reports", nobodyThere}, "cannot reach the report database"},
    };
    for (const Case& c : cases) {
        try {
            listReports(c.args);
            // c.args[1] is the path or URL that should have been refused.
            ADD_FAILURE() << "listed " << c.args[1];
        } catch (const CommandError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Refusing a missing file must not create it.
    EXPECT_FALSE(fs::exists(sandbox / "absent.db"));
    // Naming both a file and a server is a usage error, as is a --reports URL that is not
    // postgresql.
    EXPECT_THROW(listReports({"--db", "x.db", "--reports", empty.url()}), UsageError);
    EXPECT_THROW(listReports({"--reports", "http://127.0.0.1/reports"}), UsageError);
}

}  // namespace
