// A part on several servers (mirrors): the ranges go to the servers that
// answer, a range whose server stalls moves on, and bytes that fail the
// part's check cost their server its place. Each server is the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "mission/norv_mission_body.h"
#include "norvcore/norv_mission.h"
#include "records/queue_record.h"
#include "short_mission_timings.h"
#include "support/event_recorder.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::mission {
namespace {

using namespace std::chrono_literals;
using testsupport::EventRecorder;
using testsupport::Faults;
using testsupport::patternContent;
using testsupport::readFile;
using testsupport::TestHttpServer;

constexpr char kPath[] = "/files/pkg.zip.part1";

std::wstring wide(const std::string& text) { return text::fromUtf8(text); }

class MissionMirrorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        missiontest::shortenMissionTimings();
        engineTiming().rangeSpeedCap = 0;
        records::replaceQueueRecord(wide(sandbox.path().string()), L"records");
    }
    void TearDown() override { engineTiming().restoreDefaults(); }

    // Runs one mission over `servers` (the first is the part's URL) and
    // returns its end: MISSION_DOWNLOADED or MISSION_FAIL.
    std::optional<NorvEventType> fetch(const std::vector<std::string>& urls) {
        mission = std::make_unique<NorvMission>(1, wide(urls.front()).c_str(), target().c_str(),
                                                wide(digest::md5Hex(content)).c_str(), true);
        std::vector<std::wstring> mirrors;
        for (size_t i = 1; i < urls.size(); ++i) mirrors.push_back(wide(urls[i]));
        mission->setMirrors(mirrors);
        events.listen(*mission, MISSION_START, MISSION_THREAD_EXIT);
        if (mission->start() != 1) return std::nullopt;
        return events.waitForAny({MISSION_DOWNLOADED, MISSION_FAIL}, 120s);
    }

    // Range requests a server answered, leaving out the probe's.
    static int rangesAsked(const TestHttpServer& server) {
        int asked = 0;
        for (const auto& request : server.requests())
            if (request.method == "GET" && request.path == kPath && request.range != "bytes=0-11")
                ++asked;
        return asked;
    }

    std::wstring target() const { return wide((sandbox / "part1.rar").string()); }

    testsupport::Sandbox sandbox;
    const std::string content = patternContent(600 * 1024 + 7);
    EventRecorder events;
    std::unique_ptr<NorvMission> mission;
};

// The address of a server that has gone: its port refuses connections.
std::string deadServerUrl() {
    TestHttpServer gone;
    return gone.url(kPath);
}

TEST_F(MissionMirrorsTest, DeadStallingAndWrongMirrorsLeaveTheGoodOneToFinish) {
    const std::string dead = deadServerUrl();
    TestHttpServer stalling;
    TestHttpServer wrong;
    TestHttpServer good;
    stalling.serve(kPath, content);
    Faults stall;
    stall.stallAfterBytes = 0;
    stall.stallFor = 120s;
    stall.exemptProbes = true;
    stalling.setFaults(stall);
    wrong.serve(kPath, patternContent(content.size(), 2));
    good.serve(kPath, content);

    ASSERT_EQ(fetch({dead, stalling.url(kPath), wrong.url(kPath), good.url(kPath)}),
              MISSION_DOWNLOADED);
    EXPECT_EQ(mission->getStatus(), FINISHED);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    // The stalling server keeps only the ranges of the first plan: a third of
    // the ten, rounded up, between the three that answered.
    EXPECT_LE(rangesAsked(stalling), 4);
    EXPECT_GT(rangesAsked(stalling), 0);
    // The wrong one sends a share of the first attempt, then the whole part
    // alone, which shows it is the bad one; never more.
    EXPECT_LE(wrong.bytesSent(kPath), static_cast<int64_t>(2 * content.size()));
    EXPECT_GT(rangesAsked(good), 0);
}

TEST_F(MissionMirrorsTest, ThePartsRangesAreSpreadOverTheMirrorsThatAnswer) {
    TestHttpServer first;
    TestHttpServer second;
    TestHttpServer missing;  // answers 404: it does not hold the part
    first.serve(kPath, content);
    second.serve(kPath, content);
    ASSERT_EQ(fetch({missing.url(kPath), first.url(kPath), second.url(kPath)}), MISSION_DOWNLOADED);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    EXPECT_EQ(rangesAsked(first), 5);
    EXPECT_EQ(rangesAsked(second), 5);
    EXPECT_EQ(rangesAsked(missing), 0);
    EXPECT_EQ(missing.requests().size(), 1u);  // its size request alone
}

TEST_F(MissionMirrorsTest, ARangeCutShortMovesToAnotherMirrorAndResumes) {
    TestHttpServer dropping;
    TestHttpServer good;
    dropping.serve(kPath, content);
    good.serve(kPath, content);
    Faults drop;
    drop.dropAfterBytes = 1000;
    drop.exemptProbes = true;
    dropping.setFaults(drop);
    ASSERT_EQ(fetch({dropping.url(kPath), good.url(kPath)}), MISSION_DOWNLOADED);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    // Each of its five ranges was asked once; the good server went on from
    // where each range file ended, not from the range's start.
    EXPECT_EQ(rangesAsked(dropping), 5);
    int resumed = 0;
    for (const auto& request : good.requests()) {
        if (request.method != "GET" || request.range == "bytes=0-11") continue;
        const int64_t first = std::stoll(request.range.substr(6));
        resumed += first % (static_cast<int64_t>(content.size()) / 10) == 1000 ? 1 : 0;
    }
    EXPECT_EQ(resumed, 5);
    EXPECT_EQ(events.count(MISSION_CHECKING), 1);  // no failed check on the way
}

TEST_F(MissionMirrorsTest, WhenEveryMirrorFailsTheFailureIsAsWithOneServer) {
    const std::vector<std::string> urls = {deadServerUrl(), deadServerUrl()};
    ASSERT_EQ(fetch(urls), MISSION_FAIL);
    EXPECT_EQ(mission->getStatus(), FAILED);
}

}  // namespace
}  // namespace norv::mission
