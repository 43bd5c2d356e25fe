// A cancel is the last word on a mission: no restart of a stalled or
// dropped run undoes it, and a finished mission stays finished.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/engine_timing.h"
#include "core/stage_hand_over.h"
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

// Holds the first transfer that is about to claim CANCELING for a restart
// until the test lets it go, so that a cancel lands exactly between the
// restart's decision and its claim.
class RestartGate {
  public:
    RestartGate() {
        norv::setStageHandOverHook([this](norv::HandOverOf whose, NorvMissionStatus working) {
            if (whose != norv::HandOverOf::Mission || working != CANCELING) return;
            std::unique_lock lock(mutex);
            if (reached) return;
            reached = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        });
    }
    ~RestartGate() {
        release();
        norv::setStageHandOverHook({});
    }
    bool waitUntilReached(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return reached; });
    }
    void release() {
        std::lock_guard guard(mutex);
        released = true;
        changed.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};

// A run that stalls or ends short is restarted from its range files; a cancel
// that comes after the restart was decided, but before it claimed the
// mission, ends the mission: no MISSION_RESET, the status stays CANCELED.
TEST_F(MissionCancel, ACancelBeforeTheRestartClaimsTheMissionIsNotUndone) {
    struct Case {
        const char* what;
        testsupport::Faults faults;
    };
    // Twelve bytes: the probes' whole answers, then each range stalls or is
    // dropped after as many.
    testsupport::Faults stalling;
    stalling.stallAfterBytes = 12;
    stalling.stallFor = 30s;
    testsupport::Faults dropping;
    dropping.dropAfterBytes = 12;
    auto& timing = norv::engineTiming();
    timing.transferWaitMs = 50;
    timing.stallMs = 300;
    for (const Case& c : {Case{"a stalled run", stalling}, Case{"a dropped run", dropping}}) {
        SCOPED_TRACE(c.what);
        server.setFaults(c.faults);
        EventRecorder seen;
        RestartGate gate;
        auto part = mission();
        seen.listen(*part, MISSION_START, MISSION_THREAD_EXIT);
        ASSERT_EQ(part->start(), 1);
        ASSERT_TRUE(gate.waitUntilReached(30s)) << "no restart was decided";
        part->cancel();
        gate.release();
        ASSERT_TRUE(eventually([&] { return !part->isWorking(); }, 30s));
        EXPECT_EQ(seen.count(MISSION_RESET), 0) << "the cancel was undone by a restart";
        EXPECT_EQ(part->getStatus(), CANCELED);
        EXPECT_GE(seen.count(MISSION_CANCEL), 1);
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
