// What one part's mission learns of a mirror's server, the next part's uses:
// a server that did not hold the first part is not asked for the others, one
// that honoured every range probe is not probed again, and the connections
// one part opened carry the next part's requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "digest/md5_digest.h"
#include "norvcore/norv_queue.h"
#include "short_queue_timings.h"
#include "support/event_recorder.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"

namespace {

using namespace std::chrono_literals;
using queuetest::wide;
using testsupport::readFile;

class QueueMirrors : public ::testing::Test {
  protected:
    void SetUp() override { queuetest::shortenQueueTimings(); }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }
};

// The URLs a part at `path` is added with: its own, then its mirrors.
using PartUrls = std::function<std::vector<std::string>(const std::string& path)>;

// Writes a zip of a setup and 90 KiB of data, cuts it into three parts that
// `holder` serves, and adds them to `queue` under the URLs `urlsOf` gives.
// Returns the data the extraction must give back.
std::string queueThreeParts(NorvQueue& queue, const testsupport::Sandbox& sandbox,
                            testsupport::TestHttpServer& holder, const PartUrls& urlsOf) {
    const std::vector<testsupport::ArchiveEntry> product = {
        testsupport::fileEntry("setup.exe", "#!/bin/sh\n"),
        testsupport::fileEntry("data.bin", testsupport::patternContent(90 * 1024, 3))};
    testsupport::writeZip(sandbox / "pkg.zip", product);
    const std::string bytes = readFile(sandbox / "pkg.zip");
    queue.init(wide(sandbox / "downloads"), L"pkg.zip");
    constexpr int kParts = 3;
    const size_t piece = bytes.size() / kParts + 1;
    for (int i = 0; i < kParts; ++i) {
        const std::string part = bytes.substr(static_cast<size_t>(i) * piece, piece);
        const std::string name = "pkg.zip.part" + std::to_string(i + 1);
        holder.serve("/files/" + name, part);
        const std::vector<std::string> urls = urlsOf("/files/" + name);
        std::vector<std::wstring> mirrors;
        for (size_t m = 1; m < urls.size(); ++m) mirrors.push_back(wide(urls[m]));
        queue.add(wide(urls.front()), wide(sandbox / "downloads" / name),
                  wide(norv::digest::md5Hex(part)), i == 0, L"", -1, mirrors);
    }
    return product[1].content;
}

// A queue of the three parts, each from `server` alone, run to the end of
// the extraction; the queue lives as long as the run.
struct ThreePartRun {
    explicit ThreePartRun(testsupport::TestHttpServer& server) {
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        data = queueThreeParts(queue, sandbox, server, [&](const std::string& path) {
            return std::vector<std::string>{server.url(path)};
        });
        queue.start();
        extracted = seen.waitFor(QUEUE_UNZIP_END, 1, 60s);
    }
    bool extractedTheData() const {
        return extracted && readFile(sandbox / "downloads" / "pkg" / "data.bin") == data;
    }

    testsupport::Sandbox sandbox;
    testsupport::EventRecorder seen;  // outlives the queue whose threads call it
    NorvQueue queue;
    std::string data;
    bool extracted = false;
};

TEST_F(QueueMirrors, AServerThatFailedForOnePartIsNotAskedForTheNext) {
    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer missing;  // holds none of the parts: 404
    testsupport::TestHttpServer good;
    testsupport::EventRecorder seen;  // outlives the queue whose threads call it
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    const std::string data = queueThreeParts(queue, sandbox, good, [&](const std::string& path) {
        return std::vector<std::string>{missing.url(path), good.url(path)};
    });
    queue.start();
    ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 60s));
    EXPECT_EQ(readFile(sandbox / "downloads" / "pkg" / "data.bin"), data);
    EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
    // The first part's size request, and nothing after it.
    EXPECT_EQ(missing.requests().size(), 1u);
}

TEST_F(QueueMirrors, AServerThatHonouredEveryProbeIsNotProbedForTheNextPart) {
    struct Case {
        const char* what;
        int probeRangesHonoured;
        int64_t minRangeBytes;
        size_t probes;  // requests for the first twelve bytes, over three parts
    };
    const int64_t productMinimum = norv::engineTiming().minRangeBytes.load();
    for (const Case& c :
         {Case{"every probe honoured", -1, 1, 10},
          Case{"four of ten honoured: probed again", 4, 1, 30},
          // Parts of about 30 KiB: three ranges of at least 8000 bytes each.
          Case{"room for three ranges: three probes, once", -1, 8000, 3},
          Case{"parts too small for two ranges: one request each", -1, productMinimum, 0}}) {
        norv::engineTiming().minRangeBytes = c.minRangeBytes;
        testsupport::TestHttpServer server;
        testsupport::Faults faults;
        faults.probeRangesHonoured = c.probeRangesHonoured;
        server.setFaults(faults);
        const ThreePartRun run(server);
        ASSERT_TRUE(run.extractedTheData()) << c.what;
        const auto requests = server.requests();
        EXPECT_EQ(
            std::ranges::count_if(requests, [](const auto& r) { return r.range == "bytes=0-11"; }),
            c.probes)
            << c.what;
    }
}

// Three parts of one range each over one server: each part's requests go
// over the connections the part before opened, and none stays open once
// every part is there.
TEST_F(QueueMirrors, ThePartsShareTheirConnectionsAndCloseThemWhenAllAreFetched) {
    testsupport::TestHttpServer server;
    const ThreePartRun run(server);
    ASSERT_TRUE(run.extractedTheData());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);  // a size request and one range per part
    std::set<int> connections;
    for (const auto& request : requests) connections.insert(request.remotePort);
    // The server closes a connection after five requests; without sharing,
    // every request opened its own.
    EXPECT_LE(connections.size(), 2u);
    EXPECT_EQ(testsupport::establishedTo(server.port()), 0);
}

}  // namespace
