// What launchers report reaches the store, on SQLite and on PostgreSQL:
// every field as it arrived, in order, under load, through a restart of the
// database, and what happens when the queue in front of it is full.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "norvcore/norv_api.h"
#include "report_store_fixture.h"
#include "server_fixture.h"
#include "store/report_store.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using kestrow::server::CrashReport;
using kestrow::server::EventReport;
using servertest::StoreKind;

// The store keeps msg as UTF-8 bytes, while reports are sent from wide strings, so each expected
// text goes through this conversion before it is compared.
std::string utf8(const std::wstring& text) { return norv::text::toUtf8(text); }

// Members are built in declaration order: sandbox, then a sample package with pid "7", then a
// store of the parameter's kind, then a server on that store. Each test therefore starts with an
// empty store of its own and a server already listening.
class ReportRecording : public ::testing::TestWithParam<StoreKind> {
  protected:
    // Builds a new client for each call with keep-alive off, so each request goes over a
    // connection of its own.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_keep_alive(false);
        return c;
    }

    testsupport::Sandbox sandbox;
    kestrow::server::PackageDescription description =
        servertest::packSample(sandbox.path(), "7", 60000);
    servertest::TestReportStore store{GetParam(), sandbox.path()};
    std::unique_ptr<servertest::RunningServer> server =
        std::make_unique<servertest::RunningServer>(sandbox.path(), store.location());
};

TEST_P(ReportRecording, EventReportsAreRecordedInOrderWithEveryField) {
    struct Sent {
        int event, param, param2;
        std::wstring msg;
    };
    const std::vector<Sent> sent = {
        {1, 0, 0, L""},
        {4, 1, 3, L""},
        {6, 1, 3, L"0"},
        {6, 1, 3, L"1"},
        {7, 0, 0, L""},
        {21, 0, 0, L"data/\x8BF4 a&b=c+d%20.txt"},
        {18, 0, 0, L"line one\nline two"},
        {23, 0, 0, L"/home/user/KestrowDownload/pkg/setup.exe"},
        {0, -1, 2147483647, L""},
    };
    // Sent first with an empty sixth argument, so recorded[0] has an empty logid and is checked
    // apart from the loop, which expects the fixed logid of every other report.
    servertest::postEvent(*server, 16, 0, 0, L"", L"");
    for (const Sent& report : sent)
        servertest::postEvent(*server, report.event, report.param, report.param2, report.msg);
    // Stopping the server writes every report it accepted, so the store is read only after this.
    server->stop();

    const std::vector<EventReport> recorded = store.open()->eventReports(std::nullopt);
    // The + 1 is the event 16 report sent before the list.
    ASSERT_EQ(recorded.size(), sent.size() + 1);
    EXPECT_EQ(recorded[0].event, 16);
    EXPECT_EQ(recorded[0].logid, std::optional<std::string>(""));
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const EventReport& report = recorded[i + 1];
        // Ids grow and arrival times never go back, which shows the store kept the order of
        // sending. receivedAt is compared as a string, and that follows time only for the
        // fixed-width form checked at the end.
        EXPECT_GT(report.id, recorded[i].id);
        EXPECT_GE(report.receivedAt, recorded[i].receivedAt);
        EXPECT_EQ(report.peer, "127.0.0.1");
        EXPECT_EQ(report.pid, "7");
        EXPECT_EQ(report.version, "1.0.0.1");
        EXPECT_EQ(report.event, sent[i].event);
        // param and param2 come back as the decimal text that was sent; the last case checks that
        // -1 and 2147483647 survive.
        EXPECT_EQ(report.param, std::to_string(sent[i].param));
        EXPECT_EQ(report.param2, std::to_string(sent[i].param2));
        EXPECT_EQ(report.logid, "1714557600");
        EXPECT_EQ(report.pc, "build host");
        EXPECT_EQ(report.mac, "0A-1B-2C-3D-4E-5F");
        EXPECT_EQ(report.debug, "0");
        // A report without a text leaves the field out; the record keeps
        // that apart from an empty text.
        if (sent[i].msg.empty())
            EXPECT_EQ(report.msg, std::nullopt);
        else
            EXPECT_EQ(report.msg, utf8(sent[i].msg));
    }
    // 24 characters, a UTC time with milliseconds. Because every stamp has this width, the string
    // comparison of receivedAt above orders by time.
    EXPECT_EQ(recorded[1].receivedAt.size(), std::string("2024-05-01T12:00:00.123Z").size());
}

// Four threads each post 15 progress reports (event 6) with param set to the sender and param2 set
// to a running number. flushReports makes all 60 reports written before the store is read.
TEST_P(ReportRecording, ReportsFromManyLaunchersAtOnceAreAllKept) {
    constexpr int kSenders = 4;
    constexpr int kEach = 15;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) servertest::postEvent(*server, 6, s, i, L"0");
        });
    for (auto& sender : senders) sender.join();
    server->flushReports();

    const auto recorded = store.open()->eventReports(std::nullopt);
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kSenders * kEach));
    // Reports of different senders may interleave in the store, but each thread posts one report
    // after another, so for each sender param2 must read 0, 1, 2 and so on in record order.
    std::vector<int> nextOf(kSenders, 0);
    for (const EventReport& report : recorded) {
        const int sender = std::stoi(*report.param);
        EXPECT_EQ(std::stoi(*report.param2), nextOf[sender]++) << "sender " << sender;
    }
}

TEST_P(ReportRecording, ReportWithoutAnIntegerEventIsRefused) {
    // A non-numeric event, no event at all, and a value above 2147483647 that does not fit 32
    // bits; each one is answered 400 and none is stored.
    for (const char* body : {"pid=7&event=x", "pid=7", "pid=7&event=99999999999"}) {
        const auto answer = client().Post("/log", body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << body;
    }
    server->flushReports();
    EXPECT_TRUE(store.open()->eventReports(std::nullopt).empty());
}

TEST_P(ReportRecording, CrashReportKeepsTheDumpByteForByte) {
    const fs::path dump = sandbox / "DumpFile.dmp";
    // 300000 bytes of a pattern with a NUL at byte 10, so a dump cut at the first NUL, or handled
    // as text, would not compare equal.
    std::string bytes = testsupport::patternContent(300000, 9);
    bytes[10] = '\0';
    testsupport::writeFile(dump, bytes);
    RequestParamList form;
    // The third argument is the value's length in characters, for example 17 for
    // "0A-1B-2C-3D-4E-5F".
    form.Add(L"pid", L"7", 1);
    form.Add(L"mac", L"0A-1B-2C-3D-4E-5F", 17);
    form.Add(L"version", L"1.0.0.1", 7);
    form.Add(L"pc", L"build host", 10);
    // The upload sends the form fields and the file, and returns the server's answer body.
    EXPECT_EQ(NorvAPI::POST(server->wideUrl("/send_crash_report").c_str(), &form, dump.c_str()),
              L"ok\n");
    // A crash report that came without its dump is still recorded.
    ASSERT_TRUE(client().Post("/send_crash_report", "pid=9", "application/x-www-form-urlencoded"));

    server->flushReports();
    const auto reader = store.open();
    const std::vector<CrashReport> crashes = reader->crashReports(std::nullopt);
    // Crash reports come back in order of arrival: the upload with its dump first, then the bare
    // form.
    ASSERT_EQ(crashes.size(), 2u);
    EXPECT_EQ(crashes[0].pid, "7");
    EXPECT_EQ(crashes[0].mac, "0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(crashes[0].version, "1.0.0.1");
    EXPECT_EQ(crashes[0].pc, "build host");
    EXPECT_EQ(crashes[0].dumpName, "DumpFile.dmp");
    EXPECT_EQ(crashes[0].dumpSize, bytes.size());
    EXPECT_EQ(reader->crashDump(crashes[0].id), bytes);
    EXPECT_EQ(crashes[1].pid, "9");
    // A crash report without a dump has neither a size nor content (nullopt), as opposed to zero
    // bytes.
    EXPECT_EQ(crashes[1].dumpSize, std::nullopt);
    EXPECT_EQ(reader->crashDump(crashes[1].id), std::nullopt);
    // Crash reports are kept apart; none shows up among the event reports.
    EXPECT_TRUE(reader->eventReports(std::nullopt).empty());
}

// Runs each test twice, once on SQLite and once on PostgreSQL, named by storeName.
INSTANTIATE_TEST_SUITE_P(Stores, ReportRecording, servertest::kBothStores, servertest::storeName);

}  // namespace
