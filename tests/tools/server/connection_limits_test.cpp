// Each limit of the HTTP side broken by a client of its own, as a slow or
// hostile client breaks it: the right status or a closed connection,
// nothing stored, and the server still answering everybody else. The limits
// are set short here so that the tests are quick; the bounds the tests wait
// are many times longer, so that a loaded machine does not fail them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "norvcore/norv_api.h"
#include "raw_http_client.h"
#include "serve/client_address.h"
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

// A client that always has bytes waiting, in a part of the request that the
// parser holds until it ends: without a cap the server keeps them all, and
// no deadline fires, since every read completes at once.
TEST_F(ConnectionLimitsTest, ARequestThatNeverEndsAtFullSpeedIsCutOff) {
    startServer([](ConnectionLimits&) {});
    const std::string chunkedLog =
        "POST /log HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    std::string tinyChunks;
    while (tinyChunks.size() < 64 * 1024)
        tinyChunks += "1;e=" + std::string(4000, 'e') + "\r\nx\r\n";
    std::string trailerFields;
    while (trailerFields.size() < 64 * 1024) trailerFields += "X-Trailer: t\r\n";
    struct Case {
        const char* attack;
        std::string start;  // after the head
        std::string block;  // sent again and again
    };
    const Case cases[] = {
        {"a chunk's size line that never ends", "1;a=", std::string(64 * 1024, 'a')},
        {"a chunk size of endless digits", "", std::string(64 * 1024, '1')},
        {"a trailer field that never ends",
         "6\r\nevent=\r\n0\r\nX-Trailer: ", std::string(64 * 1024, 't')},
        {"trailer fields without end", "0\r\n", trailerFields},
        {"one-byte chunks, each with a long extension", "", tinyChunks},
    };
    // Far more than the socket buffers on both sides hold.
    constexpr uint64_t kBudget = 64 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        RawHttpClient attacker(server->port());
        ASSERT_TRUE(attacker.send(chunkedLog + c.start));
        const uint64_t sent = attacker.flood(c.block, kBudget / c.block.size(), kPatience);
        EXPECT_LT(sent, kBudget - c.block.size()) << "the server took every byte";
        expectOthersServed();
    }
    EXPECT_EQ(storedReports(), 0u);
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

TEST(ClientAddress, IsCountedByItsIpv4AddressOrIpv6Prefix) {
    struct Case {
        const char* address;
        unsigned prefix;
        const char* shown;
        const char* counted;
    };
    const Case cases[] = {
        {"192.0.2.7", 64, "192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", 64, "192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", 64, "2001:db8:1:2:aaaa:bbbb:cccc:dddd",
         "2001:db8:1:2::/64"},
        {"2001:db8:1:2ff:aaaa::1", 56, "2001:db8:1:2ff:aaaa::1", "2001:db8:1:200::/56"},
        {"2001:db8:1:2:ffff::1", 65, "2001:db8:1:2:ffff::1", "2001:db8:1:2:8000::/65"},
        {"2001:db8::1", 128, "2001:db8::1", "2001:db8::1/128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + "/" + std::to_string(c.prefix));
        const auto client =
            kestrow::server::clientAddress(boost::asio::ip::make_address(c.address), c.prefix);
        EXPECT_EQ(client.shown, c.shown);
        EXPECT_EQ(client.counted, c.counted);
    }
}

// Loopback has one IPv6 address, ::1: the server is made to see the
// connections from 127.0.X.N as coming from 2001:db8:0:X::N, so that
// addresses of one /64 (X the same) and of several are at hand.
std::string asIpv6(const std::string& loopback) {
    unsigned a, b, network, host;
    if (std::sscanf(loopback.c_str(), "%u.%u.%u.%u", &a, &b, &network, &host) != 4) return loopback;
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:0:%x::%x", network, host);
    return text;
}

std::string source(unsigned network, unsigned host) {
    return "127.0." + std::to_string(network) + "." + std::to_string(host);
}

TEST_F(ConnectionLimitsTest, TheAddressesOfOneIpv6NetworkShareItsLimits) {
    startServer([](ConnectionLimits& limits) {
        limits.connectionsPerAddress = 3;
        limits.crashReportsPerMinute = 2;
        limits.peerAddress = asIpv6;
    });
    // Three connections from three addresses of one /64 fill its cap.
    std::vector<std::unique_ptr<RawHttpClient>> held;
    for (unsigned host = 2; host < 5; ++host) {
        held.push_back(std::make_unique<RawHttpClient>(server->port(), source(0, host)));
        ASSERT_TRUE(held.back()->send(kFrontPage));
        ASSERT_EQ(statusOf(held.back()->receiveAnswer(kPatience)), 200);
    }
    for (unsigned host = 5; host < 8; ++host) {
        RawHttpClient more(server->port(), source(0, host));
        EXPECT_EQ(statusOf(more.receiveUntilClosed(kPatience)), 503) << source(0, host);
    }
    expectOthersServed(source(1, 2));

    // Crash reports: the network's allowance, whichever address sends them.
    const auto postCrash = [&](const std::string& from) {
        RawHttpClient client(server->port(), from);
        client.send(
            "POST /send_crash_report HTTP/1.1\r\nHost: test\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\npid=8");
        return statusOf(client.receiveAnswer(kPatience));
    };
    held.clear();
    EXPECT_EQ(postCrash(source(2, 10)), 200);
    EXPECT_EQ(postCrash(source(2, 11)), 200);
    for (unsigned host = 12; host < 20; ++host) EXPECT_EQ(postCrash(source(2, host)), 429);
    EXPECT_EQ(postCrash(source(3, 10)), 200);
    EXPECT_EQ(storedReports(), 3u);
    // Each report keeps the whole address it came from.
    const auto store = kestrow::server::openReportStore(location, ReportStore::Access::Read);
    std::set<std::string> peers;
    for (const auto& crash : store->crashReports(std::nullopt)) peers.insert(crash.peer);
    EXPECT_EQ(peers,
              (std::set<std::string>{"2001:db8:0:2::a", "2001:db8:0:2::b", "2001:db8:0:3::a"}));
}

// Clients that hold connections open from many addresses, and open a new
// one as soon as one is closed, take every connection the server can have:
// a newcomer takes the place of the one that has waited longest.
TEST_F(ConnectionLimitsTest, AtTheCapANewcomerTakesTheLongestWaitingPlace) {
    const auto adjust = [](ConnectionLimits& limits) {
        limits.connections = 4;
        limits.headDeadline = 600s;
        limits.idleTimeout = 600s;
    };
    startServer(adjust);
    const auto served = [&](RawHttpClient& client) {
        return client.send(kFrontPage) && statusOf(client.receiveAnswer(kPatience)) == 200;
    };
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (unsigned host = 2; host < 6; ++host) {
        idle.push_back(std::make_unique<RawHttpClient>(server->port(), source(0, host)));
        // Answered, so held by the server and idle, in this order.
        ASSERT_TRUE(served(*idle.back()));
    }
    RawHttpClient first(server->port(), source(1, 2));
    EXPECT_TRUE(served(first));
    EXPECT_TRUE(idle[0]->closedWithin(kPatience));
    RawHttpClient second(server->port(), source(1, 3));
    EXPECT_TRUE(served(second));
    EXPECT_TRUE(idle[1]->closedWithin(kPatience));
    // The others are still there.
    EXPECT_TRUE(served(*idle[2]));
    EXPECT_TRUE(served(*idle[3]));
    EXPECT_TRUE(served(first));

    // Connections whose bodies are under way wait for nothing: with all
    // four busy, a newcomer is refused.
    startServer(adjust);
    std::vector<std::unique_ptr<RawHttpClient>> busy;
    for (unsigned host = 2; host < 6; ++host) {
        busy.push_back(std::make_unique<RawHttpClient>(server->port(), source(2, host)));
        ASSERT_TRUE(
            busy.back()->send("POST /log HTTP/1.1\r\nHost: test\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n"
                              "Expect: 100-continue\r\n\r\n"));
        // The interim answer comes once the head has been read.
        ASSERT_EQ(statusOf(busy.back()->receiveAnswer(kPatience)), 100);
    }
    RawHttpClient refused(server->port(), source(3, 2));
    EXPECT_EQ(statusOf(refused.receiveUntilClosed(kPatience)), 503);
    busy.pop_back();
    EXPECT_TRUE(testsupport::eventually([&] {
        RawHttpClient newcomer(server->port(), source(3, 3));
        return served(newcomer);
    }));
}

}  // namespace
