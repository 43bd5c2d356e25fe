// Every network fault a download may meet, run through a whole mission: with
// one range, with a server that honours only some parallel ranges, and with
// ten; started fresh and resumed from range files an earlier run left. A cell
// must end FINISHED with the served bytes or FAILED with its failure text,
// within a bound; it never ends FINISHED with other bytes, and no corrupted
// join ever reaches the MD5 check.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "mission/norv_mission_body.h"
#include "norvcore/norv_mission.h"
#include "records/queue_record.h"
#include "short_timing.h"
#include "support/event_recorder.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::mission {
namespace {

using namespace std::chrono_literals;
using testsupport::Faults;

constexpr size_t kFileSize = 256 * 1024 + 7;
// Far above what any cell needs; reaching it is a hang.
constexpr auto kBound = 40s;

// Where the mission's URL leads.
enum class Source {
    Served,            // the served file
    RedirectToServed,  // a redirect to the served file
    RedirectLoop,      // a redirect to itself
    RedirectToFile,    // a redirect to a file:// URL of a copy of the file
    Refused,           // a port nobody listens on
    SelfSignedTls,     // the file over TLS with a certificate nobody vouches for
};

struct Cell {
    const char* name;
    Faults faults;
    Source source = Source::Served;
    const wchar_t* error = nullptr;  // the failure text; null: the file arrives
};

Faults with(void (*set)(Faults&)) {
    Faults faults;
    set(faults);
    return faults;
}

const Cell kCells[] = {
    {"Sound", {}},
    {"FinMidBodyShorterThanLength", with([](Faults& f) {
         f.dropAfterBytes = 5000;
         f.faultyAnswers = 3;
     })},
    {"RstMidBody", with([](Faults& f) {
         f.dropAfterBytes = 5000;
         f.resetOnDrop = true;
         f.faultyAnswers = 3;
     })},
    {"DropAfterOneByteAlways", with([](Faults& f) { f.dropAfterBytes = 1; }), Source::Served,
     NORV_ERROR_NO_PROGRESS},
    {"StallOnce", with([](Faults& f) {
         f.stallAfterBytes = 5000;
         f.stallFor = 30s;
         f.faultyAnswers = 1;
     })},
    {"StallAlways", with([](Faults& f) {
         f.stallAfterBytes = 0;
         f.stallFor = 30s;
     }),
     Source::Served, NORV_ERROR_NO_PROGRESS},
    {"TrickleOnce", with([](Faults& f) {
         f.throttleBytesPerSecond = 1;
         f.faultyAnswers = 1;
     })},
    {"TrickleAlways", with([](Faults& f) { f.throttleBytesPerSecond = 1; }), Source::Served,
     NORV_ERROR_NO_PROGRESS},
    {"BodyLongerThanLength", with([](Faults& f) { f.extraBodyBytes = 4000; })},
    {"RangeAnswersShorterThanAsked", with([](Faults& f) { f.rangeAnswerLimit = 100000; })},
    {"RangeAnswerForAnotherRange", with([](Faults& f) { f.rangeAnswerShift = 7; }), Source::Served,
     NORV_ERROR_NO_PROGRESS},
    {"WholeFileForARange", with([](Faults& f) { f.ignoreRanges = true; })},
    {"Status416Always", with([](Faults& f) { f.errorStatus = 416; }), Source::Served,
     NORV_ERROR_NO_PROGRESS},
    {"Status503Once", with([](Faults& f) {
         f.errorStatus = 503;
         f.faultyAnswers = 2;
     })},
    {"Status404HtmlAlways", with([](Faults& f) { f.errorStatus = 404; }), Source::Served,
     NORV_ERROR_NO_PROGRESS},
    {"RedirectToTheFile", {}, Source::RedirectToServed},
    {"RedirectLoop", {}, Source::RedirectLoop, NORV_ERROR_UNREACHABLE},
    {"RedirectToFileUrl", {}, Source::RedirectToFile, NORV_ERROR_UNREACHABLE},
    {"ConnectionRefused", {}, Source::Refused, NORV_ERROR_UNREACHABLE},
    {"HeadWithoutLength", with([](Faults& f) { f.headWithoutLength = true; }), Source::Served,
     NORV_ERROR_UNREACHABLE},
    {"SelfSignedCertificate", {}, Source::SelfSignedTls, NORV_ERROR_UNREACHABLE},
};

void PrintTo(const Cell& cell, std::ostream* out) { *out << cell.name; }

// How many ranges the server lets a mission use.
enum class Ranges { One, Some, Ten };
constexpr int kSomeRanges = 4;

int plannedRanges(Ranges ranges) {
    switch (ranges) {
        case Ranges::One:
            return 1;
        case Ranges::Some:
            return kSomeRanges;
        case Ranges::Ten:
            return NorvMissionBody::maxConnections;
    }
    return 1;
}

void shapeRanges(Faults& faults, Ranges ranges) {
    faults.exemptProbes = true;
    if (ranges == Ranges::One) faults.probeRangesHonoured = 0;
    if (ranges == Ranges::Some) {
        faults.probeRangesHonoured = kSomeRanges;
        // Fewer at once than the probe saw: some ranges are refused each run.
        faults.maxParallelRanges = kSomeRanges - 1;
    }
}

enum class Start { Fresh, Resumed };

void PrintTo(Ranges ranges, std::ostream* out) {
    *out << (ranges == Ranges::One    ? "one range"
             : ranges == Ranges::Some ? "some ranges"
                                      : "ten ranges");
}
void PrintTo(Start start, std::ostream* out) {
    *out << (start == Start::Fresh ? "fresh" : "resumed");
}

using Param = std::tuple<Cell, Ranges, Start>;

int unusedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

class NetworkFaultMatrix : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        faulttests::shortenEngineTimings();
        records::replaceQueueRecord(text::fromUtf8(sandbox.path().string()), L"records");
    }
    void TearDown() override { engineTiming().restoreDefaults(); }

    // Range files as an earlier run of `count` ranges leaves them: the first
    // range complete, the last one never begun, the others half written.
    void leaveRangeFiles(int count) const {
        const size_t chunk = content.size() / static_cast<size_t>(count);
        for (int i = 0; i < count; ++i) {
            const size_t start = static_cast<size_t>(i) * chunk;
            const size_t end = i == count - 1 ? content.size() : start + chunk;
            size_t kept = (end - start) / 2;
            if (count > 1 && i == 0) kept = end - start;
            if (count > 1 && i == count - 1) continue;
            testsupport::writeFile(target().string() + std::to_string(i),
                                   content.substr(start, kept));
        }
    }

    std::filesystem::path target() const { return sandbox / "part1.rar"; }

    std::string urlFor(Source source) {
        switch (source) {
            case Source::Served:
                return server.url("/files/pkg");
            case Source::RedirectToServed:
                server.redirect("/files/moved", "/files/pkg");
                return server.url("/files/moved");
            case Source::RedirectLoop:
                server.redirect("/files/loop", "/files/loop");
                return server.url("/files/loop");
            case Source::RedirectToFile:
                testsupport::writeFile(sandbox / "copy", content);
                server.redirect("/files/away", "file://" + (sandbox / "copy").string());
                return server.url("/files/away");
            case Source::Refused:
                return "http://127.0.0.1:" + std::to_string(unusedPort()) + "/files/pkg";
            case Source::SelfSignedTls:
                tlsServer = std::make_unique<testsupport::TestHttpServer>(
                    testsupport::makeSelfSignedCertificate(tlsFolder.path().string()));
                tlsServer->serve("/files/pkg", content);
                return tlsServer->url("/files/pkg");
        }
        return {};
    }

    // Files in the download folder other than the target and the records.
    std::set<std::string> leftovers() const {
        std::set<std::string> found;
        for (const auto& item : std::filesystem::directory_iterator(sandbox.path())) {
            const std::string name = item.path().filename().string();
            if (name != "part1.rar" && name != "records.xml" && name != "copy") found.insert(name);
        }
        return found;
    }

    const std::string content = testsupport::patternContent(kFileSize, 15);
    testsupport::Sandbox sandbox;
    testsupport::Sandbox tlsFolder;
    testsupport::EventRecorder events;  // outlives the mission's threads
    testsupport::TestHttpServer server;
    std::unique_ptr<testsupport::TestHttpServer> tlsServer;
};

TEST_P(NetworkFaultMatrix, EndsWithTheFileOrAClearFailure) {
    const auto& [cell, ranges, start] = GetParam();
    Faults faults = cell.faults;
    shapeRanges(faults, ranges);
    server.serve("/files/pkg", content);
    server.setFaults(faults);
    const std::string url = urlFor(cell.source);
    if (start == Start::Resumed) leaveRangeFiles(plannedRanges(ranges));

    const std::wstring md5 = text::fromUtf8(digest::md5Hex(content));
    auto mission =
        std::make_unique<NorvMission>(1, text::fromUtf8(url).c_str(),
                                      text::fromUtf8(target().string()).c_str(), md5.c_str(), true);
    events.listen(*mission, MISSION_START, MISSION_THREAD_EXIT);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(mission->start(), 1);

    const std::optional<NorvEventType> end =
        events.waitForAny({MISSION_DOWNLOADED, MISSION_FAIL}, kBound);
    const auto took = std::chrono::steady_clock::now() - began;
    mission.reset();  // waits for every thread of the mission: must not hang either

    ASSERT_TRUE(end) << "no end within the bound, after " << events.count(MISSION_RESET)
                     << " restarts";
    if (cell.error) {
        ASSERT_EQ(*end, MISSION_FAIL) << "finished where it should have failed";
        EXPECT_EQ(text::toUtf8(events.lastOf(MISSION_FAIL).error), text::toUtf8(cell.error));
    } else {
        ASSERT_EQ(*end, MISSION_DOWNLOADED)
            << "failed with \"" << text::toUtf8(events.lastOf(MISSION_FAIL).error) << "\"";
        EXPECT_EQ(testsupport::readFile(target()), content);
        EXPECT_EQ(leftovers(), std::set<std::string>{}) << "range files left behind";
    }
    // The range layer keeps every wrong byte out of the range files, so the
    // check never meets a corrupted join.
    for (const auto& event : events.events()) {
        if (event.type == MISSION_CHECKING) {
            EXPECT_EQ(event.actual, md5);
        }
    }
    RecordProperty("seconds", std::to_string(std::chrono::duration<double>(took).count()));
}

// The server honours four parallel ranges in the first run and six after a
// restart: the restarted run keeps the four ranges its range files were cut
// for, so no range file is continued under other boundaries.
TEST_F(NetworkFaultMatrix, RestartKeepsThePlanOfItsRangeFiles) {
    engineTiming().restartDelayMs = 300;  // time to change the server between the runs
    Faults firstRun;
    firstRun.exemptProbes = true;
    firstRun.probeRangesHonoured = 4;
    firstRun.dropAfterBytes = 5000;
    firstRun.faultyAnswers = 4;
    server.serve("/files/pkg", content);
    server.setFaults(firstRun);
    const std::wstring md5 = text::fromUtf8(digest::md5Hex(content));
    NorvMission mission(1, text::fromUtf8(server.url("/files/pkg")).c_str(),
                        text::fromUtf8(target().string()).c_str(), md5.c_str(), true);
    events.listen(mission, MISSION_START, MISSION_THREAD_EXIT);
    mission.start();
    ASSERT_TRUE(events.waitFor(MISSION_RESET, 1, kBound));
    Faults secondRun;
    secondRun.exemptProbes = true;
    secondRun.probeRangesHonoured = 6;
    server.setFaults(secondRun);

    ASSERT_EQ(events.waitForAny({MISSION_DOWNLOADED, MISSION_FAIL}, kBound), MISSION_DOWNLOADED);
    EXPECT_EQ(testsupport::readFile(target()), content);
    EXPECT_EQ(events.count(MISSION_CHECKING), 1);
    EXPECT_EQ(events.lastOf(MISSION_CHECKING).actual, md5);
    EXPECT_EQ(events.count(MISSION_CLEARING), 4);
}

std::string cellName(const ::testing::TestParamInfo<Param>& info) {
    const auto& [cell, ranges, start] = info.param;
    static const char* const rangeNames[] = {"OneRange", "SomeRanges", "TenRanges"};
    return std::string(cell.name) + "_" + rangeNames[static_cast<int>(ranges)] +
           (start == Start::Fresh ? "_Fresh" : "_Resumed");
}

INSTANTIATE_TEST_SUITE_P(Cells, NetworkFaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kCells),
                                            ::testing::Values(Ranges::One, Ranges::Some,
                                                              Ranges::Ten),
                                            ::testing::Values(Start::Fresh, Start::Resumed)),
                         cellName);

}  // namespace
}  // namespace norv::mission
