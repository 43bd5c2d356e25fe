// The report writer against a store that a test switches off and on: what
// request threads are told, what the queue's limits refuse, and that
// stopping writes everything accepted.
#include "store/report_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "command/command_error.h"

namespace {

using kestrow::server::CrashUpload;
using kestrow::server::EventReport;
using kestrow::server::ReportBatch;
using kestrow::server::ReportWriter;
using Outcome = ReportWriter::Outcome;

// What the writer's store saw; shared with the test, which keeps it after
// the writer took the store.
struct StoreLog {
    // While this is true, every write throws, as a database that cannot be reached does.
    std::atomic<bool> down{false};
    std::mutex lock;
    std::vector<std::string> keys;  // of every report written, in order
    // Counts the writes that threw; guarded by lock.
    int failedWrites = 0;
};

// A store that only notes the keys of what it writes. Reads return nothing, so the tests judge the
// writer by the log alone.
class SwitchedStore : public kestrow::server::ReportStore {
  public:
    explicit SwitchedStore(std::shared_ptr<StoreLog> log) : log(std::move(log)) {}
    // The down check and the recording happen under one lock, so a batch either fails whole or
    // adds all of its keys.
    void write(const ReportBatch& batch) override {
        std::lock_guard guard(log->lock);
        if (log->down) {
            ++log->failedWrites;
            throw kestrow::server::CommandError("the database is away");
        }
        for (const EventReport& report : batch.events) log->keys.push_back(report.key);
        for (const CrashUpload& upload : batch.crashes) log->keys.push_back(upload.report.key);
    }
    std::vector<EventReport> eventReports(const std::optional<std::string>&) override { return {}; }
    std::vector<kestrow::server::CrashReport> crashReports(
        const std::optional<std::string>&) override {
        return {};
    }
    std::optional<std::string> crashDump(int64_t) override { return std::nullopt; }
    std::vector<kestrow::server::FunnelDay> funnel(const std::string&) override { return {}; }

  private:
    std::shared_ptr<StoreLog> log;
};

// A progress report (event 6). Its msg length sets its share of the queue's byte limit in the
// limit tests.
EventReport report(std::string msg = "0") {
    EventReport event;
    event.event = 6;
    event.msg = std::move(msg);
    return event;
}

class ReportWriterTest : public ::testing::Test {
  protected:
    // Each writer gets a new SwitchedStore over the same shared log, so the cases of one test add
    // to a single key list. Notices go into a vector under their own lock.
    std::unique_ptr<ReportWriter> makeWriter(ReportWriter::Limits limits) {
        return std::make_unique<ReportWriter>(std::make_unique<SwitchedStore>(log), limits,
                                              [this](const std::string& line) {
                                                  std::lock_guard guard(noticeLock);
                                                  notices.push_back(line);
                                              });
    }
    // Reads the key count under the log's lock.
    size_t writtenCount() {
        std::lock_guard guard(log->lock);
        return log->keys.size();
    }

    std::shared_ptr<StoreLog> log = std::make_shared<StoreLog>();
    std::mutex noticeLock;
    std::vector<std::string> notices;
};

TEST_F(ReportWriterTest, AHealthyStoreHasTheReportBeforeItsAnswer) {
    auto writer = makeWriter({});
    // With the store up, record returns Written only after the store's write ran, so the count is
    // already 2 at the next check.
    EXPECT_EQ(writer->record(report()), Outcome::Written);
    CrashUpload crash;
    crash.dump = kestrow::server::SpooledDump::fromBytes("dump");
    EXPECT_EQ(writer->record(crash), Outcome::Written);
    EXPECT_EQ(writtenCount(), 2u);
    // Keys differ; arrival times are stamped.
    std::lock_guard guard(log->lock);
    // Both reports were built without keys, and the writer gave them different ones.
    EXPECT_NE(log->keys[0], log->keys[1]);
}

TEST_F(ReportWriterTest, WhileTheStoreIsAwayReportsAreQueuedAndWrittenOnceItIsBack) {
    auto writer = makeWriter({});
    log->down = true;
    // The first report finds out that the store is away, within the wait.
    EXPECT_NE(writer->record(report()), Outcome::Refused);
    const auto start = std::chrono::steady_clock::now();
    // These 20 are queued at once without the wait, so the whole loop takes less than
    // kReportAnswerWait.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(writer->record(report()), Outcome::Queued);
    // Nobody waits for a store that is known to be away.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kestrow::server::kReportAnswerWait);
    EXPECT_EQ(writtenCount(), 0u);
    log->down = false;
    // flush writes the queue once the store is up: 1 + 20 = 21 reports.
    writer->flush();
    EXPECT_EQ(writtenCount(), 21u);
    EXPECT_EQ(writer->accepted(), 21u);
    std::lock_guard guard(noticeLock);
    // Exactly two notices: one when writing first failed, which quotes the store's error, and one
    // when writing worked again. The 20 queued reports add none.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].find("cannot write"), 0u) << notices[0];
    EXPECT_NE(notices[0].find("the database is away"), std::string::npos);
    EXPECT_EQ(notices[1].find("the report database takes reports again"), 0u) << notices[1];
}

TEST_F(ReportWriterTest, AFullQueueRefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        size_t queuedReports;
        uint64_t queuedBytes;
        std::vector<size_t> messageSizes;
        std::vector<Outcome> outcomes;
    };
    const Outcome Q = Outcome::Queued, R = Outcome::Refused;
    // Worked cases. Three reports at most: the fourth 1-byte report is refused. Bytes: 500 + 500
    // fit, 2000 more would pass 2000 and is refused, and 10 still fits. One report always fits:
    // 5000 enters the empty queue though it is over 100, then even 1 byte is refused.
    const Case cases[] = {
        {"three reports at most", 3, 1 << 20, {1, 1, 1, 1}, {Q, Q, Q, R}},
        {"bytes at most", 100, 2000, {500, 500, 2000, 10}, {Q, Q, R, Q}},
        {"one report always fits", 100, 100, {5000, 1}, {Q, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->down = true;
        // The store is down and the third limit is zero, so every record here ends up Queued or
        // Refused, never Written.
        auto writer = makeWriter({c.queuedReports, c.queuedBytes, std::chrono::milliseconds(0)});
        std::vector<Outcome> outcomes;
        for (const size_t size : c.messageSizes)
            outcomes.push_back(writer->record(report(std::string(size, 'x'))));
        EXPECT_EQ(outcomes, c.outcomes);
        const auto accepted = writer->accepted();
        // Each report is counted once, as either accepted or refused.
        EXPECT_EQ(accepted + writer->refused(), c.messageSizes.size());
        const size_t before = writtenCount();
        log->down = false;
        // Stopping writes everything that was accepted.
        writer->stop();
        // Only what was accepted reaches the store. A stopped writer then refuses any new report.
        EXPECT_EQ(writtenCount() - before, accepted);
        EXPECT_EQ(writer->record(report()), Outcome::Refused);
    }
}

TEST_F(ReportWriterTest, SpooledDumpsCountAgainstTheirOwnLimitNotTheMemorys) {
    log->down = true;
    // 1000 bytes of memory, 3000 of dumps: dumps of 1500 bytes fit twice,
    // and beside them small reports still fit the memory.
    ReportWriter::Limits limits{100, 1000, std::chrono::milliseconds(0), 3000};
    // Dumps count against the fourth limit of 3000: 1500 + 1500 fit, and a third dump would make
    // 4500 and is refused. The small report is counted against the 1000 bytes of memory, where the
    // dumps do not count.
    auto writer = makeWriter(limits);
    const auto crash = [] {
        CrashUpload upload;
        upload.dump = kestrow::server::SpooledDump::fromBytes(std::string(1500, 'd'));
        return upload;
    };
    EXPECT_EQ(writer->record(crash()), Outcome::Queued);
    EXPECT_EQ(writer->record(crash()), Outcome::Queued);
    EXPECT_EQ(writer->record(crash()), Outcome::Refused);
    EXPECT_EQ(writer->record(report("small")), Outcome::Queued);
    log->down = false;
    writer->stop();
    // Two dumps and the small report: 3.
    EXPECT_EQ(writer->accepted(), 3u);
}

}  // namespace
