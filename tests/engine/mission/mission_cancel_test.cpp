// A cancel is the last word on a mission: it ends a transfer that waits for a
// stalled server at once, no restart after the stall undoes it, and a
// finished mission stays finished.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "norvcore/norv_mission.h"
#include "records/queue_record.h"
#include "support/event_recorder.h"
#include "support/eventually.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

using namespace std::chrono_literals;
using testsupport::EventRecorder;
using testsupport::eventually;
using testsupport::patternContent;

std::wstring wide(const std::string& text) { return norv::text::fromUtf8(text); }

class MissionCancel : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& timing = norv::engineTiming();
        timing.monitorPollMs = 20;
        timing.restartDelayMs = 50;
        norv::records::replaceQueueRecord(wide(sandbox.path().string()), L"records");
        server.serve("/files/part", content);
    }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }

    std::unique_ptr<NorvMission> mission() const {
        return std::make_unique<NorvMission>(
            1, wide(server.url("/files/part")).c_str(), wide((sandbox / "part").string()).c_str(),
            wide(norv::digest::md5Hex(content)).c_str(), true);
    }

    const std::string content = patternContent(256 * 1024, 9);
    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
};

// The transfer waits for data as long as the stall window, so that the wait
// ends just where the stall restart is decided. A cancel during that wait
// (once every range has stalled) ends the mission with its cancel, and no
// restart follows: the second MISSION_CANCEL (the monitor's) comes, no
// MISSION_RESET.
TEST_F(MissionCancel, ACancelDuringAStallIsNotUndoneByTheStallRestart) {
    auto& timing = norv::engineTiming();
    timing.transferWaitMs = 2000;
    timing.stallMs = 2000;
    testsupport::Faults stalling;
    // Twelve bytes: the probes' whole answers, and a trickle of each range far
    // below the speed floor, so that the first window already ends in a stall.
    stalling.stallAfterBytes = 12;
    stalling.stallFor = 30s;
    server.setFaults(stalling);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        EventRecorder seen;
        auto part = mission();
        seen.listen(*part, MISSION_START, MISSION_THREAD_EXIT);
        ASSERT_EQ(part->start(), 1);
        ASSERT_TRUE(seen.waitFor(MISSION_DOWNLOADING, 1, 30s));
        // The ten probes and the ten ranges have had their bytes: every range
        // waits now.
        ASSERT_TRUE(eventually([&] { return server.bytesSent("/files/part") >= 20 * 12; }, 30s));
        const int resetsBefore = seen.count(MISSION_RESET);
        const auto asked = std::chrono::steady_clock::now();
        part->cancel();
        ASSERT_TRUE(eventually([&] {
            return seen.count(MISSION_CANCEL) >= 2 || seen.count(MISSION_RESET) > resetsBefore;
        }, 30s));
        EXPECT_EQ(seen.count(MISSION_RESET), resetsBefore) << "the cancel was undone by a restart";
        EXPECT_TRUE(eventually([&] { return !part->isWorking(); }, 30s));
        EXPECT_EQ(part->getStatus(), CANCELED);
        // Not a timed assertion on the machine's speed: a wait that was not
        // woken would last the whole stall window of the server, 30 s.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
    }
}

TEST_F(MissionCancel, AFinishedMissionStaysFinished) {
    EventRecorder seen;
    auto part = mission();
    seen.listen(*part, MISSION_START, MISSION_THREAD_EXIT);
    ASSERT_EQ(part->start(), 1);
    ASSERT_TRUE(seen.waitFor(MISSION_DOWNLOADED, 1, 30s));
    ASSERT_TRUE(eventually([&] { return !part->isWorking(); }, 30s));
    part->cancel();
    EXPECT_EQ(part->getStatus(), FINISHED);
}

}  // namespace
