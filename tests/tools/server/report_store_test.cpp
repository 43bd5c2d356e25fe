// The report stores themselves, on SQLite and on PostgreSQL: a batch written
// twice, the funnel of the reports page, and the schema's migrations.
#include "store/report_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "report_store_fixture.h"
#include "store/schema_migrations.h"
#include "testkit/sandbox.h"

namespace {

using kestrow::server::CrashReport;
using kestrow::server::EventReport;
using kestrow::server::FunnelDay;
using kestrow::server::ReportBatch;
using kestrow::server::ReportStore;
using servertest::StoreKind;

// Builds an event report with a fixed peer and mac. The key, arrival time, pid, event number, pc
// and optional msg are the parts the tests vary.
EventReport event(const std::string& key, const std::string& receivedAt, const char* pid,
                  int32_t number, const char* pc, std::optional<std::string> msg = {}) {
    EventReport report;
    report.key = key;
    report.receivedAt = receivedAt;
    report.peer = "127.0.0.1";
    report.pid = pid;
    report.event = number;
    report.pc = pc;
    report.mac = "0A-1B-2C-3D-4E-5F";
    report.msg = std::move(msg);
    return report;
}

// The Record handle is opened while the fixture is built, so the schema exists before any test
// body runs. Every test then writes through that handle.
class ReportStoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    testsupport::Sandbox sandbox;
    servertest::TestReportStore store{GetParam(), sandbox.path()};
    std::unique_ptr<ReportStore> writing = store.open(ReportStore::Access::Record);
};

TEST_P(ReportStoreTest, ABatchWrittenAgainKeepsOneCopyOfEachReport) {
    // The first write holds k1, k2 and crash c1. The second write repeats all three beside the new
    // k3, and the keys make the store drop the repeats and add only k3.
    ReportBatch batch;
    batch.events.push_back(event("k1", "2024-05-01T12:00:00.000Z", "7", 1, "a"));
    batch.events.push_back(event("k2", "2024-05-01T12:00:01.000Z", "7", 6, "a", "0"));
    CrashReport crash;
    crash.key = "c1";
    crash.receivedAt = "2024-05-01T12:00:02.000Z";
    crash.peer = "127.0.0.1";
    batch.crashes.push_back({crash, kestrow::server::SpooledDump::fromBytes("dump")});
    writing->write(batch);
    batch.events.push_back(event("k3", "2024-05-01T12:00:03.000Z", "7", 7, "a"));
    writing->write(batch);

    // Three events in order: k1, k2 with its first arrival time unchanged, then k3. Only one crash
    // report is kept.
    const auto events = writing->eventReports(std::nullopt);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].key, "k1");
    EXPECT_EQ(events[2].key, "k3");
    EXPECT_EQ(events[1].receivedAt, "2024-05-01T12:00:01.000Z");
    EXPECT_EQ(writing->crashReports(std::nullopt).size(), 1u);
}

TEST_P(ReportStoreTest, FieldsKeepAnyBytesTheyArrivedWith) {
    // Not UTF-8, with a NUL: PostgreSQL's text would refuse it, and with it
    // the whole batch.
    const std::string odd("\xFF\xFE\0 x", 5);
    // odd is five bytes built with an explicit length, so the NUL stays in. msg and pid both carry
    // these bytes.
    ReportBatch batch;
    batch.events.push_back(event("k1", "2024-05-01T12:00:00.000Z", "7", 18, "a", odd));
    batch.events.back().pid = odd;
    writing->write(batch);
    // The odd bytes go back in as the query's argument, and the one report must still be found
    // with its msg unchanged.
    const auto events = writing->eventReports(odd);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, odd);
}

TEST_P(ReportStoreTest, FunnelCountsEachLauncherOncePerStepAndDay) {
    ReportBatch batch;
    int key = 0;
    // Numbers the keys k1, k2 and so on, so every report is distinct and none is dropped as a
    // repeat.
    const auto add = [&](const char* day, const char* pid, int32_t number, const char* pc,
                         std::optional<std::string> msg = {}) {
        batch.events.push_back(event("k" + std::to_string(++key),
                                     std::string(day) + "T10:00:00.000Z", pid, number, pc,
                                     std::move(msg)));
    };
    // Day one, product 7: a, b and c start (a twice, after a stop); a and b
    // download, a extracts and starts setup; c fails twice, b once.
    for (const char* pc : {"a", "a", "b", "c"}) add("2024-05-01", "7", 1, pc);
    // Day one then counts 3 started (a's second Start counts once), 2 downloaded, 1 extracted and
    // 1 setup started. Failures count reports rather than launchers: "disk full" 2, both from c,
    // and 1 with no text, from b.
    for (const char* pc : {"a", "b"}) add("2024-05-01", "7", 7, pc);
    add("2024-05-01", "7", 22, "a");
    add("2024-05-01", "7", 23, "a");
    add("2024-05-01", "7", 18, "c", "disk full");
    add("2024-05-01", "7", 18, "c", "disk full");
    add("2024-05-01", "7", 18, "b", std::nullopt);
    // Progress reports count for nothing here.
    add("2024-05-01", "7", 6, "a", "0");
    // Day two, product 7: a starts again; product 8: d starts.
    add("2024-05-02", "7", 1, "a");
    // Product 8 has a row of its own for the same day.
    add("2024-05-02", "8", 1, "d");
    // Before the first day asked for.
    add("2024-04-30", "7", 1, "z");
    // Two crash reports of pid 7 on day two, without dumps (nullptr). Their keys are their times,
    // which keeps them distinct, and together they give that day's crashes = 2.
    CrashReport crash;
    crash.peer = "127.0.0.1";
    crash.pid = "7";
    for (const char* when : {"2024-05-02T01:00:00.000Z", "2024-05-02T02:00:00.000Z"}) {
        crash.key = when;
        crash.receivedAt = when;
        batch.crashes.push_back({crash, nullptr});
    }
    writing->write(batch);

    const std::vector<FunnelDay> days = writing->funnel("2024-05-01");
    // Three rows: the 2024-04-30 report falls before the first day asked for and makes none. Rows
    // come in the order of the table below.
    ASSERT_EQ(days.size(), 3u);
    struct Expected {
        const char* pid;
        const char* day;
        int64_t started, downloaded, extracted, setupStarted, crashes;
    };
    const Expected expected[] = {{"7", "2024-05-01", 3, 2, 1, 1, 0},
                                 {"7", "2024-05-02", 1, 0, 0, 0, 2},
                                 {"8", "2024-05-02", 1, 0, 0, 0, 0}};
    for (size_t i = 0; i < days.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(days[i].pid, expected[i].pid);
        EXPECT_EQ(days[i].day, expected[i].day);
        EXPECT_EQ(days[i].started, expected[i].started);
        EXPECT_EQ(days[i].downloaded, expected[i].downloaded);
        EXPECT_EQ(days[i].extracted, expected[i].extracted);
        EXPECT_EQ(days[i].setupStarted, expected[i].setupStarted);
        EXPECT_EQ(days[i].crashes, expected[i].crashes);
    }
    using Failures = std::map<std::optional<std::string>, int64_t>;
    // Failures map the text to its count. nullopt stands for the failure sent without any text and
    // is kept apart from every text.
    EXPECT_EQ(days[0].failures, (Failures{{std::nullopt, 1}, {"disk full", 2}}));
    // Day two has starts and crashes but no failure reports, so its map stays empty.
    EXPECT_TRUE(days[1].failures.empty());
}

TEST_P(ReportStoreTest, ServersStartingTogetherMigrateTheSchemaOnce) {
    // The fixture's store made the schema; more servers open it, two at once.
    std::vector<std::thread> servers;
    // One slot per thread; it stays empty unless that thread's open throws, and then it holds the
    // message.
    std::vector<std::string> failures(2);
    for (size_t i = 0; i < failures.size(); ++i)
        servers.emplace_back([&, i] {
            try {
                store.open(ReportStore::Access::Record);
            } catch (const std::exception& error) {
                failures[i] = error.what();
            }
        });
    for (auto& server : servers) server.join();
    // Both opens of the already-made schema must finish without an exception.
    EXPECT_EQ(failures, (std::vector<std::string>{"", ""}));
    ReportBatch batch;
    batch.events.push_back(event("k1", "2024-05-01T12:00:00.000Z", "7", 1, "a"));
    // The fixture's handle must still take writes after the other opens.
    writing->write(batch);
    EXPECT_EQ(store.open()->eventReports(std::nullopt).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportStoreTest, servertest::kBothStores, servertest::storeName);

// A database of the servers from before versions were kept: its reports
// stay, and new ones are written beside them.
TEST(SqliteReportStore, ADatabaseWithoutVersionsIsBroughtUpToDate) {
    testsupport::Sandbox sandbox;
    const auto file = sandbox / "old.db";
    {
        // Builds a database by hand with only the first migration's SQL and one report inserted
        // without a key. No versions are recorded in it.
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &old), SQLITE_OK);
        // migrationsFor lists the migrations in order, so front() is the first one, version 1.
        const auto first = kestrow::server::migrationsFor("sqlite").front();
        ASSERT_EQ(first.version, 1);
        EXPECT_EQ(sqlite3_exec(old, first.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(old,
                               "INSERT INTO event_reports (peer, pid, event) VALUES "
                               "('127.0.0.1', '7', 1)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(old);
    }
    const auto location = kestrow::server::ReportStoreLocation::sqlite(file);
    {
        // Opening with Record brings the old file up to date, and the new report is then written
        // beside the old row.
        const auto store = kestrow::server::openReportStore(location, ReportStore::Access::Record);
        ReportBatch batch;
        batch.events.push_back(event("k1", "2099-01-01T00:00:00.000Z", "7", 7, "a"));
        store->write(batch);
    }
    // Opened again: nothing is migrated twice.
    const auto store = kestrow::server::openReportStore(location, ReportStore::Access::Record);
    const auto events = store->eventReports(std::nullopt);
    // The old row comes first, with event 1 and an empty key; the new row follows with key k1.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, 1);
    EXPECT_EQ(events[0].key, "");
    EXPECT_EQ(events[1].key, "k1");
}

}  // namespace
