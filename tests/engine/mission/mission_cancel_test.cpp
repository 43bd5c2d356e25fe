// A cancel is the last word on a mission: no restart of a stalled or
// dropped run undoes it, and a finished mission stays finished.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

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
        return std::make_unique<NorvMission>(1, wide(server.url("/files/part")).c_str(),
                                             wide((sandbox / "part").string()).c_str(),
                                             wide(norv::digest::md5Hex(content)).c_str(), true);
    }

    const std::string content = patternContent(256 * 1024, 9);
    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
};

// Holds the first thread of a mission that reaches the hand-over (Mission,
// `at`) until the test lets it go, so that a command lands exactly there: at
// CANCELING, a transfer that decided to restart its run and is about to claim
// CANCELING for it; at NONE, a monitor whose run ended for a restart and is
// about to claim it.
class RestartGate {
  public:
    explicit RestartGate(NorvMissionStatus at) {
        norv::setStageHandOverHook([this, at](norv::HandOverOf whose, NorvMissionStatus working) {
            if (whose != norv::HandOverOf::Mission || working != at) return;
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

// A run that stalls or ends short is restarted from its range files, in two
// steps: the transfer claims CANCELING for the restart, then the monitor
// claims the restart. A pause or cancel that comes before either claim wins:
// no MISSION_RESET, and the mission ends paused or canceled. (The transfer's
// claim is what a pause relies on; the monitor's claim is the last chance of
// a cancel.)
TEST_F(MissionCancel, ACancelBeforeTheRestartClaimsTheMissionIsNotUndone) {
    struct Fault {
        const char* what;
        testsupport::Faults faults;
    };
    struct Case {
        const char* what;
        NorvMissionStatus at;
        bool pause;  // else cancel
        NorvMissionStatus ends;
        NorvEventType told;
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
    const Case cases[] = {
        {"a cancel before the transfer claims CANCELING", CANCELING, false, CANCELED,
         MISSION_CANCEL},
        {"a pause before the transfer claims CANCELING", CANCELING, true, PAUSED, MISSION_PAUSE},
        {"a cancel before the monitor claims the restart", NONE, false, CANCELED, MISSION_CANCEL},
    };
    for (const Fault& fault :
         {Fault{"a stalled run", stalling}, Fault{"a dropped run", dropping}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fault.what) + ", " + c.what);
            server.setFaults(fault.faults);
            EventRecorder seen;
            RestartGate gate(c.at);
            auto part = mission();
            seen.listen(*part, MISSION_START, MISSION_THREAD_EXIT);
            ASSERT_EQ(part->start(), 1);
            ASSERT_TRUE(gate.waitUntilReached(30s)) << "no restart was decided";
            if (c.pause)
                EXPECT_EQ(part->pause(), 1);
            else
                part->cancel();
            gate.release();
            EXPECT_TRUE(
                eventually([&] { return part->getStatus() == c.ends && !part->isWorking(); }, 30s))
                << "status " << NorvMissionStatusName(part->getStatus());
            // Joins every thread of the mission: whatever came after the
            // command has been raised by now.
            part->destroy();
            EXPECT_EQ(seen.count(MISSION_RESET), 0) << "the command was undone by a restart";
            EXPECT_GE(seen.count(c.told), 1);
        }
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
