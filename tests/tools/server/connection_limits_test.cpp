// Each limit of the HTTP side broken by a client of its own, as a slow or
// hostile client breaks it: the right status or a closed connection,
// nothing stored, and the server still answering everybody else. The limits
// are set short here so that the tests are quick; the bounds the tests wait
// are many times longer, so that a loaded machine does not fail them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "norvcore/norv_api.h"
#include "raw_http_client.h"
#include "server_fixture.h"
#include "support/eventually.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrow::server::ConnectionLimits;
using kestrow::server::ReportStore;
using kestrow::server::ReportStoreLocation;
using servertest::RawHttpClient;
using servertest::statusOf;

constexpr auto kPatience = 20s;
constexpr char kFrontPage[] = "GET /brisko_page/v/7 HTTP/1.1\r\nHost: test\r\n\r\n";

class ConnectionLimitsTest : public ::testing::Test {
  protected:
    void startServer(const std::function<void(ConnectionLimits&)>& adjust) {
        server = std::make_unique<servertest::RunningServer>(
            sandbox.path(), location,
            [&](kestrow::server::ServeOptions& options) { adjust(options.limits); });
    }

    // A normal request from another address, on a connection of its own.
    void expectOthersServed(const std::string& source = "127.0.0.2") {
        RawHttpClient other(server->port(), source);
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(other.send(kFrontPage));
        EXPECT_EQ(statusOf(other.receiveAnswer(kPatience)), 200);
    }

    size_t storedReports() {
        server->flushReports();
        const auto store = kestrow::server::openReportStore(location, ReportStore::Access::Read);
        return store->eventReports(std::nullopt).size() + store->crashReports(std::nullopt).size();
    }

    testsupport::Sandbox sandbox;
    kestrow::server::PackageDescription description =
        servertest::packSample(sandbox.path(), "7", 60000);
    ReportStoreLocation location = ReportStoreLocation::sqlite(sandbox.path() / "reports.db");
    std::unique_ptr<servertest::RunningServer> server;
};

TEST_F(ConnectionLimitsTest, ASlowHeadIsCutOffAtItsDeadline) {
    startServer([](ConnectionLimits& limits) { limits.headDeadline = 1s; });
    RawHttpClient slow(server->port());
    ASSERT_TRUE(slow.send("GET /brisko_page/v/7 HTTP/1.1\r\nHost: test\r\nX-Slow: "));
    // One byte every 100 ms: every byte is on time for an idle timeout, but
    // the head as a whole is not.
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (int sent = 0; !closed && std::chrono::steady_clock::now() < end; ++sent) {
        if (sent == 3) expectOthersServed();
        closed = !slow.send("a") || slow.closedWithin(100ms);
    }
    EXPECT_TRUE(closed);
    expectOthersServed();
}

TEST_F(ConnectionLimitsTest, AnIdleKeptAliveConnectionIsClosed) {
    startServer([](ConnectionLimits& limits) { limits.idleTimeout = 1s; });
    RawHttpClient idle(server->port());
    ASSERT_TRUE(idle.send(kFrontPage));
    const std::string answer = idle.receiveAnswer(kPatience);
    EXPECT_EQ(statusOf(answer), 200);
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(idle.closedWithin(kPatience));
    expectOthersServed("127.0.0.1");
}

TEST_F(ConnectionLimitsTest, ABodyBelowTheMinimumRateIsCutOff) {
    startServer([](ConnectionLimits& limits) {
        limits.headDeadline = 1s;
        limits.minimumBodyRate = 1000;
    });
    RawHttpClient slow(server->port());
    ASSERT_TRUE(slow.send(
        "POST /log HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 5000\r\n\r\npid=7&event=1&msg="));
    // 100 bytes a second against the 1000 asked for.
    bool closed = false;
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    for (int sent = 0; !closed && std::chrono::steady_clock::now() < end; ++sent) {
        if (sent == 3) expectOthersServed();
        if (!slow.send(std::string(10, 'x'))) break;
        answer += slow.receiveUntilClosed(100ms);
        closed = !answer.empty();
    }
    EXPECT_TRUE(statusOf(answer) == 408 || slow.closedWithin(kPatience)) << answer;
    EXPECT_EQ(storedReports(), 0u);
    expectOthersServed();
}

TEST_F(ConnectionLimitsTest, AnOversizedReportIsRefusedBeforeItsBodyIsRead) {
    startServer([](ConnectionLimits&) {});
    RawHttpClient announced(server->port());
    ASSERT_TRUE(announced.send(
        "POST /log HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 65537\r\n\r\n"));
    EXPECT_EQ(statusOf(announced.receiveAnswer(kPatience)), 413);
    EXPECT_TRUE(announced.closedWithin(kPatience));

    // Without a length, it is cut off where it outgrows the limit.
    RawHttpClient chunked(server->port());
    ASSERT_TRUE(chunked.send(
        "POST /log HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string piece = "pid=7&event=1&msg=" + std::string(40000, 'x');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked.send(size + piece + "\r\n");
    chunked.send(size + piece + "\r\n");
    EXPECT_EQ(statusOf(chunked.receiveAnswer(kPatience)), 413);
    EXPECT_EQ(storedReports(), 0u);

    // A report of just the limit is taken.
    httplib::Client client("127.0.0.1", server->port());
    std::string body = "pid=7&event=1&msg=";
    body += std::string(kestrow::server::kReportBodyLimit - body.size(), 'y');
    const auto answer = client.Post("/log", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(storedReports(), 1u);
}

TEST_F(ConnectionLimitsTest, AnOversizedDumpIsRefusedAndALargeOneStoredWhole) {
    startServer([](ConnectionLimits& limits) { limits.crashReportBodyLimit = 1 << 20; });
    const std::string head =
        "POST /send_crash_report HTTP/1.1\r\nHost: test\r\n"
        "Content-Type: multipart/form-data; boundary=XyZ\r\n";
    const std::string part =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"DumpFile.dmp\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    RawHttpClient announced(server->port());
    ASSERT_TRUE(announced.send(head + "Content-Length: 2097152\r\n\r\n" + part));
    const std::string refusal = announced.receiveAnswer(kPatience);
    EXPECT_EQ(statusOf(refusal), 413) << refusal;

    // Streamed without a length: refused where it passes the limit.
    RawHttpClient chunked(server->port(), "127.0.0.3");
    ASSERT_TRUE(chunked.send(head + "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string block = part + std::string(600000, 'd');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", block.size());
    chunked.send(size + block + "\r\n");
    std::snprintf(size, sizeof size, "%zx\r\n", size_t{600000});
    chunked.send(size + std::string(600000, 'd') + "\r\n");
    EXPECT_EQ(statusOf(chunked.receiveAnswer(kPatience)), 413);
    EXPECT_EQ(storedReports(), 0u);

    // Below the limit the dump arrives whole.
    const fs::path dump = sandbox / "DumpFile.dmp";
    std::string bytes = testsupport::patternContent(1000000, 5);
    bytes += "\r\n--XyZ\r\n";  // what looks like a boundary inside the dump
    testsupport::writeFile(dump, bytes);
    RequestParamList form;
    form.Add(L"pid", L"7", 1);
    EXPECT_EQ(NorvAPI::POST(server->wideUrl("/send_crash_report").c_str(), &form, dump.c_str()),
              L"ok\n");
    server->flushReports();
    const auto store = kestrow::server::openReportStore(location, ReportStore::Access::Read);
    const auto crashes = store->crashReports(std::nullopt);
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].pid, "7");
    EXPECT_EQ(store->crashDump(crashes[0].id), bytes);
}

TEST_F(ConnectionLimitsTest, OneAddressHoldsAtMostItsConnections) {
    startServer([](ConnectionLimits& limits) { limits.connectionsPerAddress = 3; });
    std::vector<std::unique_ptr<RawHttpClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawHttpClient>(server->port()));
        ASSERT_TRUE(held.back()->connected());
    }
    // The three are counted once the server has taken them: the fourth is
    // refused as soon as it is.
    ASSERT_TRUE(testsupport::eventually([&] {
        RawHttpClient fourth(server->port());
        const std::string answer = fourth.receiveUntilClosed(kPatience);
        return statusOf(answer) == 503;
    }));
    expectOthersServed();
    // A connection that ends makes room.
    held.pop_back();
    EXPECT_TRUE(testsupport::eventually([&] {
        RawHttpClient again(server->port());
        return again.send(kFrontPage) && statusOf(again.receiveAnswer(kPatience)) == 200;
    }));
}

TEST_F(ConnectionLimitsTest, CrashReportsFromOneAddressAreLimitedInRate) {
    startServer([](ConnectionLimits& limits) { limits.crashReportsPerMinute = 2; });
    httplib::Client client("127.0.0.1", server->port());
    for (int i = 0; i < 2; ++i) {
        const auto answer =
            client.Post("/send_crash_report", "pid=9", "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    const auto refused =
        client.Post("/send_crash_report", "pid=9", "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_GT(std::stoi(refused->get_header_value("Retry-After")), 0);
    // Another address has its own allowance.
    RawHttpClient other(server->port(), "127.0.0.2");
    ASSERT_TRUE(other.send(
        "POST /send_crash_report HTTP/1.1\r\nHost: test\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\npid=8"));
    EXPECT_EQ(statusOf(other.receiveAnswer(kPatience)), 200);
    EXPECT_EQ(storedReports(), 3u);
}

}  // namespace
