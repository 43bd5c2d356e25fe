/*
 * Tests the package server end to end. It covers the /get_package reply the launcher decodes, part
 * downloads with byte ranges and throttling, the access log, percent-encoded and host-dependent
 * part URLs, the front page, the listening backlog, failing to bind a busy port, stopping during a
 * download, and JSON escaping in packageReply. Most tests use PackageServerTest: it packs product
 * 7 into 60000-byte parts and then starts a server with an access log. Part bodies are fetched
 * with httplib, while package requests go through NorvAPI exactly as the launcher sends them.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "command/command_error.h"
#include "digest/md5_digest.h"
#include "norvcore/norv_api.h"
#include "serve/package_reply.h"
#include "server_fixture.h"
#include "support/eventually.h"
#include "support/shell_command.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

std::string utf8(const std::wstring& text) { return norv::text::toUtf8(text); }

// The package request exactly as the launcher makes it.
JsonMap requestPackage(const servertest::RunningServer& server, const std::wstring& pid) {
    RequestParamList form;
    form.Add(L"v", pid.c_str(), static_cast<int>(pid.size()));
    const std::wstring reply =
        NorvAPI::POST(server.wideUrl("/get_package").c_str(), &form, nullptr);
    return NorvAPI::JsonDecode(reply.c_str());
}

class PackageServerTest : public ::testing::Test {
  protected:
    // `description` is declared before `server`, so the package already exists when the server
    // starts.
    PackageServerTest() : description(servertest::packSample(sandbox.path(), "7", 60000, kName)) {}

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        // Keep-alive is off, so every request opens its own connection.
        c.set_keep_alive(false);
        return c;
    }

    // The name contains quotes, angle brackets, a backslash and an ampersand, so the JSON and HTML
    // escaping are both exercised.
    static constexpr char kName[] = "Demo \"\xE4\xBA\xA7\xE5\x93\x81\" <1> \\ & more";
    testsupport::Sandbox sandbox;
    kestrow::server::PackageDescription description;
    std::unique_ptr<servertest::RunningServer> server =
        std::make_unique<servertest::RunningServer>(sandbox.path(), "", true);
};

TEST_F(PackageServerTest, PackageReplyListsThePartsThatJoinToTheArchive) {
    JsonMap reply = requestPackage(*server, L"7");
    EXPECT_EQ(utf8(reply[L"pid"].value), "7");
    EXPECT_EQ(utf8(reply[L"fname"].value), "pkg.zip");
    EXPECT_EQ(utf8(reply[L"pname"].value), kName);
    const JsonMap& urls = reply[L"urls"].children;
    ASSERT_EQ(urls.size(), description.parts.size());
    // More than two parts makes sure the archive was really split. The decoded JSON array is a map
    // keyed "0", "1", and so on.
    ASSERT_GT(urls.size(), 2u);

    std::string joined;
    for (size_t i = 0; i < urls.size(); ++i) {
        const JsonMap& element = urls.at(std::to_wstring(i)).children;
        const std::string url = utf8(element.at(L"url").value);
        EXPECT_EQ(url, server->url("/parts/7/pkg.zip.part" + std::to_string(i + 1)));
        // Only the path from "/parts/" on is requested, so the fetch reaches the test server
        // whatever host the URL names.
        const auto answer = client().Get(url.substr(url.find("/parts/")));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(utf8(element.at(L"md5").value), norv::digest::md5Hex(answer->body));
        joined += answer->body;
    }
    std::string archive;
    for (const auto& part : description.parts)
        archive += readFile(sandbox / "packages" / "7" / part.file);
    EXPECT_EQ(joined, archive);
}

TEST_F(PackageServerTest, UnknownOrMissingProductGetsAnEmptyObject) {
    EXPECT_TRUE(requestPackage(*server, L"8").empty());
    EXPECT_TRUE(requestPackage(*server, L"").empty());
    // A raw request shows the status behind the empty object: 404 for an unknown pid, and 400 when
    // there is no "v" field.
    const auto unknown = client().Post("/get_package", "v=8", "application/x-www-form-urlencoded");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "{}");
    const auto missing = client().Post("/get_package", "w=7", "application/x-www-form-urlencoded");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(missing->body, "{}");
}

TEST_F(PackageServerTest, PartUrlsFollowTheHostAskedForOrTheGivenBase) {
    auto viaName = client();
    // With no parts base set, part URLs take the request's Host header.
    const auto answer = viaName.Post("/get_package", {{"Host", "packages.test:8080"}}, "v=7",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("\"url\":\"http://packages.test:8080/parts/7/pkg.zip.part1\""),
              std::string::npos)
        << answer->body;

    // The first server is destroyed before the new package is packed and a server with a parts
    // base is started. The pid's space becomes %20 and its "&" becomes %26.
    server.reset();
    servertest::packSample(sandbox.path(), "\xE4\xBA\xA7 &1", 1 << 20);
    server =
        std::make_unique<servertest::RunningServer>(sandbox.path(), "https://cdn.test/kestrow");
    JsonMap reply = requestPackage(*server, L"\x4EA7 &1");
    EXPECT_EQ(utf8(reply[L"urls"].children[L"0"].children[L"url"].value),
              "https://cdn.test/kestrow/%E4%BA%A7%20%261/pkg.zip.part1");
    // Package 7 also takes the base now, giving "<base>/7/pkg.zip.part2".
    EXPECT_EQ(utf8(requestPackage(*server, L"7")[L"urls"].children[L"1"].children[L"url"].value),
              "https://cdn.test/kestrow/7/pkg.zip.part2");
}

TEST_F(PackageServerTest, PercentEncodedPartUrlsReachTheirPart) {
    server.reset();
    servertest::packSample(sandbox.path(), "\xE4\xBA\xA7 &1", 1 << 20);
    server = std::make_unique<servertest::RunningServer>(sandbox.path());
    JsonMap reply = requestPackage(*server, L"\x4EA7 &1");
    const std::string url = utf8(reply[L"urls"].children[L"0"].children[L"url"].value);
    ASSERT_NE(url.find("%E4%BA%A7%20%261"), std::string::npos) << url;
    const auto answer = client().Get(url.substr(url.find("/parts/")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The percent-encoded path is decoded back to the package folder name.
    EXPECT_EQ(answer->body, readFile(sandbox / "packages" / "\xE4\xBA\xA7 &1" / "pkg.zip.part1"));
}

TEST_F(PackageServerTest, PartsAreServedWithByteRanges) {
    const std::string part = readFile(sandbox / "packages" / "7" / "pkg.zip.part1");
    const std::string size = std::to_string(part.size());
    ASSERT_EQ(part.size(), 60000u);
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        size_t first;
        size_t length;
    };
    const Case cases[] = {
        {"", 200, "", 0, 60000},
        {"bytes=0-9", 206, "bytes 0-9/" + size, 0, 10},
        {"bytes=59990-", 206, "bytes 59990-59999/" + size, 59990, 10},
        {"bytes=12345-70000", 206, "bytes 12345-59999/" + size, 12345, 47655},
        {"bytes=-100", 206, "bytes 59900-59999/" + size, 59900, 100},
        {"bytes=60000-", 416, "bytes */" + size, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        httplib::Headers headers;
        if (!c.range.empty()) headers.emplace("Range", c.range);
        const auto answer = client().Get("/parts/7/pkg.zip.part1", headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
        EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
        EXPECT_EQ(answer->body, part.substr(c.first, c.length));
    }

    // HEAD reports the full length but sends no body.
    const auto head = client().Head("/parts/7/pkg.zip.part1");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), size);
    EXPECT_TRUE(head->body.empty());

    // A file that is not a part, a part number that does not exist, another pid, and an encoded
    // "../" all answer 404.
    for (const char* path : {"/parts/7/package.json", "/parts/7/pkg.zip.part9",
                             "/parts/8/pkg.zip.part1", "/parts/7/..%2Fpackage.json"}) {
        const auto missing = client().Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404) << path;
    }
}

TEST_F(PackageServerTest, AccessLogCountsTheBytesSent) {
    ASSERT_TRUE(client().Get("/parts/7/pkg.zip.part1", {{"Range", "bytes=100-199"}}));
    ASSERT_TRUE(client().Get("/parts/7/pkg.zip.part2"));
    ASSERT_TRUE(client().Head("/parts/7/pkg.zip.part2"));
    // The log is read only after the server has stopped.
    server->stop();
    const std::string log = readFile(server->accessLog());
    // The logged bytes are what was sent: 100 for range 100-199, 60000 for a whole part, and 0 for
    // HEAD.
    EXPECT_NE(log.find(" 127.0.0.1 GET /parts/7/pkg.zip.part1 206 bytes=100 range=bytes=100-199\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" 127.0.0.1 GET /parts/7/pkg.zip.part2 200 bytes=60000\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" 127.0.0.1 HEAD /parts/7/pkg.zip.part2 200 bytes=0\n"), std::string::npos)
        << log;
}

TEST(PackageServerListening, QueuesTheTenProbesOfALauncherAtOnce) {
    testsupport::Sandbox sandbox;
    servertest::packSample(sandbox.path(), "7", 60000);
    const servertest::RunningServer server(sandbox.path());
    // A connection beyond the listening backlog is dropped and retried a
    // second later by the client, long enough to look like a stall. Send-Q
    // of a listening socket is its backlog.
    const std::string line =
        testsupport::shellOutput("ss -Hltn 'sport = :" + std::to_string(server.port()) + "'");
    std::istringstream words(line);
    std::string state;
    long queued = -1, backlog = -1;
    words >> state >> queued >> backlog;
    EXPECT_EQ(state, "LISTEN") << line;
    // A backlog of at least 20 leaves room for ten simultaneous probes.
    EXPECT_GE(backlog, 20) << line;
}

TEST(PackageServerThrottle, PacesEachPartAnswerToTheGivenRate) {
    testsupport::Sandbox sandbox;
    servertest::packSample(sandbox.path(), "7", 60000);
    const std::string part = readFile(sandbox / "packages" / "7" / "pkg.zip.part1");
    ASSERT_EQ(part.size(), 60000u);
    const servertest::RunningServer server(sandbox.path(), "", false, 40000);
    httplib::Client client("127.0.0.1", server.port());

    const auto started = std::chrono::steady_clock::now();
    // Starting at 20000 leaves 40000 bytes of the 60000-byte part to send.
    const auto answer = client.Get("/parts/7/pkg.zip.part1", {{"Range", "bytes=20000-"}});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->body, part.substr(20000));
    // 40000 bytes at 40000 bytes a second: the last of its blocks (2500
    // bytes each) cannot leave before 37500 / 40000 s. Only a lower bound: a
    // busy machine may take longer.
    EXPECT_GE(took, std::chrono::milliseconds(937));
}

TEST_F(PackageServerTest, FrontPageNamesTheProduct) {
    const auto page = client().Get("/brisko_page/v/7");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(
                  "<h1>Demo &quot;\xE4\xBA\xA7\xE5\x93\x81&quot; &lt;1&gt; \\ &amp; more</h1>"),
              std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find("pkg.zip"), std::string::npos);
    // The unknown pid "<b>" is decoded and appears HTML-escaped in the 404 page.
    const auto unknown = client().Get("/brisko_page/v/%3Cb%3E");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(unknown->body.find("&lt;b&gt;"), std::string::npos) << unknown->body;
}

TEST_F(PackageServerTest, PortInUseIsACleanFailure) {
    kestrow::server::ServeOptions options;
    options.packages = sandbox / "packages";
    options.reports = kestrow::server::ReportStoreLocation::sqlite(sandbox / "second.db");
    // Uses the port of the server that is already running, so binding must fail.
    options.port = server->port();
    try {
        kestrow::server::ServeSession second(options);
        ADD_FAILURE() << "a second server shares the port";
    } catch (const kestrow::server::CommandError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot listen on 127.0.0.1:" + std::to_string(server->port()) +
                      ": Address already in use");
    }
    // The first server goes on answering.
    EXPECT_FALSE(requestPackage(*server, L"7").empty());
}

TEST(PackageServerStop, CutsOffADownloadUnderWay) {
    testsupport::Sandbox sandbox;
    // An 8 MiB data file is packed with a 64 MiB part size; partSize is read back from disk, not
    // assumed.
    servertest::makeProductFolder(sandbox / "product-7", 8 << 20);
    servertest::packSample(sandbox.path(), "7", 64 << 20);
    const uintmax_t partSize = fs::file_size(sandbox / "packages" / "7" / "pkg.zip.part1");
    servertest::RunningServer server(sandbox.path());

    std::atomic<uint64_t> received{0};
    std::atomic<bool> stopped{false};
    std::thread download([&] {
        httplib::Client client("127.0.0.1", server.port());
        // A small receive buffer keeps most of the part on the server's side.
        client.set_socket_options([](socket_t socket) {
            const int bytes = 16 * 1024;
            setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        });
        // Sleeping 20 ms per chunk keeps the download slow. Returning false once `stopped` is set
        // makes httplib abort, so join can finish.
        client.Get("/parts/7/pkg.zip.part1", [&](const char*, size_t length) {
            received += length;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return !stopped;
        });
    });
    // Waits up to 30 s, polling every millisecond, for the first bytes to arrive.
    const bool underWay = testsupport::eventually(
        [&] { return received > 0; }, std::chrono::seconds(30), std::chrono::milliseconds(1));
    const auto stopStarted = std::chrono::steady_clock::now();
    server.stop();
    const auto stopTook = std::chrono::steady_clock::now() - stopStarted;
    const uint64_t receivedAtStop = received;
    stopped = true;
    download.join();
    EXPECT_TRUE(underWay) << "no byte of the part came";
    // At this pace the whole part would take minutes; the stop does not wait
    // for it.
    EXPECT_LT(receivedAtStop, partSize);
    EXPECT_LT(stopTook, std::chrono::seconds(20));
}

TEST(PackageReply, EscapesWhatJsonNeedsAndKeepsUtf8) {
    kestrow::server::PackageDescription description;
    description.pid = "7";
    description.fname = "pkg.zip";
    // The name mixes a quote, a backslash, a slash, control bytes, named escapes and non-ASCII
    // bytes.
    description.pname = "q\"b\\s/\x01\x1F\t\r\n\b\f \xE2\x80\xA8\xF0\x9F\x98\x80";
    description.parts = {{"pkg.zip.part1", std::string(32, 'a'), 1}};
    const std::string reply = kestrow::server::packageReply(description, "http://h");
    EXPECT_EQ(
        reply,
        "{\"pid\":\"7\",\"fname\":\"pkg.zip\",\"pname\":\"q\\\"b\\\\s/\\u0001\\u001f\\t\\r\\n"
        "\\b\\f \xE2\x80\xA8\xF0\x9F\x98\x80\",\"urls\":[{\"url\":\"http://h/7/pkg.zip.part1\","
        "\"md5\":\"" +
            std::string(32, 'a') + "\"}]}");
    // Decoding the reply must give back exactly the original name.
    JsonMap decoded = NorvAPI::JsonDecode(norv::text::fromUtf8(reply).c_str());
    EXPECT_EQ(utf8(decoded[L"pname"].value), description.pname);
}

}  // namespace
