// A PostgreSQL server that goes away under kestrow-server: launchers keep
// getting their answers, every report the server accepted ends up stored
// once, and a queue that fills up refuses reports visibly.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "report_store_fixture.h"
#include "server_fixture.h"
#include "support/eventually.h"
#include "testkit/sandbox.h"

namespace {

using servertest::StoreKind;

// Members initialise in declaration order, so sandbox exists before description and store use its
// path; the store is backed by PostgreSQL so the test can stop and start it.
class PostgresOutage : public ::testing::Test {
  protected:
    // Starts a server on the fixture's store with the given queue limit and collects every notice
    // line the server emits into notices, under noticesLock, which noticed() also takes while
    // reading.
    std::unique_ptr<servertest::RunningServer> startServer(size_t queueLimit) {
        return std::make_unique<servertest::RunningServer>(
            sandbox.path(), store.location(), [&](kestrow::server::ServeOptions& options) {
                options.reportQueue = queueLimit;
                options.notice = [this](const std::string& line) {
                    std::lock_guard guard(noticesLock);
                    notices.push_back(line);
                };
            });
    }

    // True when any notice so far contains words as a substring.
    bool noticed(const std::string& words) {
        std::lock_guard guard(noticesLock);
        for (const std::string& line : notices)
            if (line.find(words) != std::string::npos) return true;
        return false;
    }

    testsupport::Sandbox sandbox;
    kestrow::server::PackageDescription description =
        servertest::packSample(sandbox.path(), "7", 60000);
    servertest::TestReportStore store{StoreKind::PostgreSQL, sandbox.path()};
    std::mutex noticesLock;
    std::vector<std::string> notices;
};

// Four senders post 150 reports each; PostgreSQL is stopped after 150 answers and started again
// after 300, and each sender holds its reports from i = 112 on until the restart, so at least 152
// are posted to the database once it is back.
TEST_F(PostgresOutage, EveryAcceptedReportIsStoredOnceThroughARestartUnderLoad) {
    auto server = startServer(kestrow::server::kReportQueueLimit);
    constexpr int kSenders = 4;
    constexpr int kEach = 150;
    std::atomic<int> answered{0};
    std::atomic<bool> restarted{false};
    std::vector<std::wstring> answers(kSenders * kEach);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                // The last quarter goes to the restarted database.
                while (i >= kEach * 3 / 4 && !restarted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // The check at the end counts distinct pc/param2 pairs, expecting one per posted
                // report.
                answers[s * kEach + i] = servertest::postEvent(
                    *server, 6, s, i, L"0", L"1714557600", L"launcher " + std::to_wstring(s));
                ++answered;
            }
        });
    // Polls every 2 ms, for up to 30 s, until answered reaches count.
    const auto waitFor = [&](int count) {
        testsupport::eventually([&] { return answered >= count; }, std::chrono::seconds(30),
                                std::chrono::milliseconds(2));
    };
    // A quarter before the database goes away, at least a quarter while it
    // is away, the last quarter after it is back.
    waitFor(kSenders * kEach / 4);
    store.postgres()->stop();
    waitFor(kSenders * kEach / 2);
    store.postgres()->start();
    // Set only after start() returns, so the held-back reports meet a running database.
    restarted = true;
    for (auto& sender : senders) sender.join();
    server->stop();

    // Every report must be answered ok, including those posted while the database was down.
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], L"ok\n") << "report " << i;
    const auto recorded = store.open()->eventReports(std::nullopt);
    EXPECT_EQ(recorded.size(), answers.size());
    std::set<std::pair<std::string, std::string>> distinct;
    for (const auto& report : recorded) distinct.insert({*report.pc, *report.param2});
    // Equal counts but fewer distinct pairs would mean one report was written twice and another
    // lost.
    EXPECT_EQ(distinct.size(), answers.size()) << "a report was stored twice";
    // These fragments are what the server's notices are expected to contain when writing fails and
    // when it resumes.
    EXPECT_TRUE(noticed("cannot write")) << "the outage went unnoticed";
    EXPECT_TRUE(noticed("takes reports again"));
}

// With the database stopped nothing leaves the queue, so five posts fill it and the next three
// must get 503.
TEST_F(PostgresOutage, AFullQueueRefusesReportsVisiblyAndKeepsTheAcceptedOnes) {
    constexpr int kQueueLimit = 5;
    auto server = startServer(kQueueLimit);
    store.postgres()->stop();
    httplib::Client client("127.0.0.1", server->port());
    std::vector<int> statuses;
    for (int i = 0; i < kQueueLimit + 3; ++i) {
        const auto answer = client.Post("/log", "pid=7&event=6&param=" + std::to_string(i),
                                        "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        statuses.push_back(answer->status);
        if (answer->status == 503) {
            // A refused report carries Retry-After 10 and this exact body.
            EXPECT_EQ(answer->get_header_value("Retry-After"), "10");
            EXPECT_EQ(answer->body, "not recorded: the report queue is full\n");
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 200, 503, 503, 503}));
    store.postgres()->start();
    // Flushing after the restart writes the five queued reports before the store is read.
    server->flushReports();
    const auto recorded = store.open()->eventReports(std::nullopt);
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kQueueLimit));
    // Reports are stored in the order they were queued, params 0 to 4.
    for (int i = 0; i < kQueueLimit; ++i) EXPECT_EQ(recorded[i].param, std::to_string(i));
    // Room again: reports are taken once more.
    EXPECT_EQ(client.Post("/log", "pid=7&event=1", "application/x-www-form-urlencoded")->status,
              200);
}

}  // namespace
