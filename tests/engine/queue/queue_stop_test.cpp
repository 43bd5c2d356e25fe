// The queue's stop contract: QUEUE_CANCEL comes only once nothing of the queue
// works any more (its stage thread has ended, and every mission's threads), a
// stop in the middle of the join or the extraction leaves files a later Start
// resumes from, and a start() from the listeners of the queue's last event is
// carried out.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/engine_timing.h"
#include "core/stage_hand_over.h"
#include "digest/md5_digest.h"
#include "norvcore/norv_queue.h"
#include "short_queue_timings.h"
#include "support/event_recorder.h"
#include "support/eventually.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ArchiveEntry;
using testsupport::EventRecorder;
using testsupport::fileEntry;
using testsupport::patternContent;
using testsupport::readFile;

using queuetest::wide;

// Large enough that the join and the extraction take many blocks.
const std::vector<ArchiveEntry> kProduct = {
    fileEntry("setup.exe", "#!/bin/sh\n"),
    fileEntry("data/a.bin", patternContent(6 << 20, 1)),
    fileEntry("data/b.bin", patternContent(6 << 20, 2)),
};

// What the queue's files and threads are at the moment QUEUE_CANCEL is raised.
struct AtCancel {
    std::mutex lock;
    bool seen = false;
    bool archiveThere = false;
    bool partsThere = false;
    int threadsEntered = 0;
    int threadsExited = 0;
};

class QueueStop : public ::testing::Test {
  protected:
    void SetUp() override {
        queuetest::shortenQueueTimings();
        fs::create_directories(sandbox / "source");
        testsupport::writeStoredRar(sandbox / "source/pkg.rar", kProduct);
        const std::string bytes = readFile(sandbox / "source/pkg.rar");
        const size_t piece = bytes.size() / 2 + 1;
        for (int i = 0; i < 2; ++i) {
            parts.push_back(bytes.substr(static_cast<size_t>(i) * piece, piece));
            server.serve("/files/p" + std::to_string(i + 1), parts.back());
        }
    }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }

    void setUp(NorvQueue& queue) {
        queue.init(wide(folder), L"pkg.rar");
        for (size_t i = 0; i < parts.size(); ++i)
            queue.add(norv::text::fromUtf8(server.url("/files/p" + std::to_string(i + 1))),
                      wide(partFile(i)), norv::text::fromUtf8(norv::digest::md5Hex(parts[i])),
                      i == 0);
    }
    fs::path partFile(size_t index) const {
        return folder / "pkg.parts" / (std::to_string(index + 1) + ".part");
    }

    // Takes what the queue leaves at QUEUE_CANCEL, on the thread that raises it.
    void watchCancel(NorvQueue& queue) {
        queue.AddEventListener(QUEUE_THREAD_ENTER, [this](void*, NorvEventParams) {
            std::lock_guard guard(atCancel.lock);
            ++atCancel.threadsEntered;
        });
        queue.AddEventListener(QUEUE_THREAD_EXIT, [this](void*, NorvEventParams) {
            std::lock_guard guard(atCancel.lock);
            ++atCancel.threadsExited;
        });
        queue.AddEventListener(QUEUE_CANCEL, [this](void*, NorvEventParams) {
            std::lock_guard guard(atCancel.lock);
            atCancel.seen = true;
            atCancel.archiveThere = fs::exists(folder / "pkg.rar");
            atCancel.partsThere = fs::exists(partFile(0)) && fs::exists(partFile(1));
        });
    }

    // The recorder may hear QUEUE_CANCEL before the listener that looks at
    // the files has run.
    bool cancelWatched() {
        return testsupport::eventually([this] {
            std::lock_guard guard(atCancel.lock);
            return atCancel.seen;
        });
    }

    void expectExtracted() {
        for (const auto& entry : kProduct)
            EXPECT_EQ(readFile(folder / "pkg" / entry.name), entry.content) << entry.name;
    }

    testsupport::Sandbox sandbox;
    fs::path folder = sandbox / "downloads";
    testsupport::TestHttpServer server;
    std::vector<std::string> parts;
    AtCancel atCancel;
};

// A stop at the first block of the join: QUEUE_CANCEL comes once the join has
// ended (its thread has left), the half archive is gone and both parts are
// kept; a Start then joins and extracts the package.
TEST_F(QueueStop, AStopDuringTheJoinEndsItBeforeTheCancelAndKeepsTheParts) {
    EventRecorder seen;
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    watchCancel(queue);
    setUp(queue);
    std::atomic<bool> stopped{false};
    queue.AddEventListener(QUEUE_COMBINING, [&](void*, NorvEventParams) {
        if (!stopped.exchange(true)) queue.stop();
    });
    queue.start();
    ASSERT_TRUE(seen.waitFor(QUEUE_CANCEL, 1, 60s));
    ASSERT_TRUE(cancelWatched());
    {
        std::lock_guard guard(atCancel.lock);
        EXPECT_EQ(atCancel.threadsExited, atCancel.threadsEntered) << "a stage still ran";
        EXPECT_FALSE(atCancel.archiveThere) << "a half archive stayed";
        EXPECT_TRUE(atCancel.partsThere);
    }
    EXPECT_EQ(seen.count(QUEUE_CLEARING), 0);

    queue.start();
    ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 60s));
    expectExtracted();
    EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
    EXPECT_EQ(seen.count(QUEUE_CANCEL), 1);
}

// A stop in the middle of the extraction: the extraction ends before
// QUEUE_CANCEL, without a failure; a Start then finishes it from the record.
TEST_F(QueueStop, AStopDuringTheExtractionEndsItBeforeTheCancel) {
    EventRecorder seen;
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    watchCancel(queue);
    setUp(queue);
    std::atomic<bool> stopped{false};
    queue.AddEventListener(QUEUE_UNZIPPING, [&](void*, NorvEventParams params) {
        // The first progress of an entry's data, not the stage's opening event.
        if (params.text && *params.text && !stopped.exchange(true)) queue.stop();
    });
    queue.start();
    ASSERT_TRUE(seen.waitFor(QUEUE_CANCEL, 1, 60s));
    ASSERT_TRUE(cancelWatched());
    {
        std::lock_guard guard(atCancel.lock);
        EXPECT_EQ(atCancel.threadsExited, atCancel.threadsEntered) << "a stage still ran";
        EXPECT_TRUE(atCancel.archiveThere);
    }
    EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
    EXPECT_EQ(seen.count(QUEUE_UNZIP_END), 0);

    queue.start();
    ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 60s));
    expectExtracted();
    EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
}

// A listener of QUEUE_UNZIP_END that starts the queue again (a launcher that
// downloads the next package, say) gets a run: the supervisor had let go.
TEST_F(QueueStop, AStartFromTheLastEventsListenerIsCarriedOut) {
    EventRecorder seen;
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    setUp(queue);
    std::atomic<bool> again{false};
    queue.AddEventListener(QUEUE_UNZIP_END, [&](void*, NorvEventParams) {
        if (!again.exchange(true)) queue.start();
    });
    queue.start();
    // The second run finds the archive whole on disk and extracts it again.
    ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 2, 60s))
        << "status " << NorvMissionStatusName(queue.getStatus());
    expectExtracted();
}

// A Stop while the first part downloads, and at once a Start, before the
// cancel has ended: the new run downloads every part, and no cancel of the
// old run ends it. The old run's monitor is held before its late
// MISSION_CANCEL until the new run has claimed DOWNLOADING, and the new run
// is held there, before it starts the part again, until that cancel has been
// raised: it comes while the new run downloads, from the part it is about to
// start.
TEST_F(QueueStop, AStartRightAfterAStopDownloadsEveryPart) {
    using norv::HandOverOf;
    testsupport::Faults slow;
    slow.throttleBytesPerSecond = 2 << 20;
    server.setFaults(slow);
    EventRecorder seen;
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    setUp(queue);
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;       // the stop has been made
    bool claimed = false;     // the new run has claimed DOWNLOADING
    bool lateCancel = false;  // the old run's monitor has raised its cancel
    norv::setStageHandOverHook([&](HandOverOf whose, NorvMissionStatus working) {
        std::unique_lock guard(lock);
        if (!armed) return;
        if (whose == HandOverOf::Mission && working == CANCELED && !lateCancel) {
            changed.wait_for(guard, 30s, [&] { return claimed; });
            guard.unlock();
            return;
        }
        // The monitor's next hand-over after its cancel: its last event is out.
        if (whose == HandOverOf::Mission && working == NONE && claimed && !lateCancel) {
            lateCancel = true;
            changed.notify_all();
            return;
        }
        if (whose == HandOverOf::NextPart && !claimed) {
            claimed = true;
            changed.notify_all();
            changed.wait_for(guard, 30s, [&] { return lateCancel; });
        }
    });
    // The old run may still announce its own cancel before the new one
    // claims DOWNLOADING; one after the claim ends the new run.
    std::atomic<bool> newRunCanceled{false};
    queue.AddEventListener(QUEUE_CANCEL, [&](void*, NorvEventParams) {
        std::lock_guard guard(lock);
        if (claimed) newRunCanceled = true;
    });
    queue.start();
    ASSERT_TRUE(testsupport::eventually(
        [&] { return fs::exists(partFile(0).string() + "0") && queue.item(0)->isWorking(); }, 30s));
    {
        std::lock_guard guard(lock);
        armed = true;
    }
    queue.stop();
    queue.start();
    server.setFaults(testsupport::Faults{});
    const bool ended = testsupport::eventually(
        [&] {
            return seen.count(QUEUE_UNZIP_END) > 0 || seen.count(QUEUE_FAIL) > 0 ||
                   newRunCanceled.load();
        },
        60s);
    norv::setStageHandOverHook({});
    ASSERT_TRUE(ended) << "status " << NorvMissionStatusName(queue.getStatus());
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(lateCancel) << "the old run raised no late cancel";
    }
    EXPECT_FALSE(newRunCanceled.load()) << "the old run's cancel ended the new run";
    EXPECT_EQ(seen.count(QUEUE_FAIL), 0) << norv::text::toUtf8(seen.lastOf(QUEUE_FAIL).error);
    EXPECT_EQ(seen.count(QUEUE_UNZIP_END), 1);
    expectExtracted();
}

// A server that answers the size but not the range probes: a stop ends the
// probes at once instead of waiting for their time limit (lifted here out of
// the test's reach), and leaves none of their connections open.
TEST_F(QueueStop, AStopEndsRangeProbesTheServerDoesNotAnswer) {
    norv::engineTiming().probeTimeoutMs = 10 * 60 * 1000;
    testsupport::Faults slowProbes;
    slowProbes.stallAfterBytes = 0;
    slowProbes.stallFor = 30s;
    server.setFaults(slowProbes);
    EventRecorder seen;
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    setUp(queue);
    queue.start();
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            for (const auto& request : server.requests())
                if (request.method == "GET" && request.range == "bytes=0-11") return true;
            return false;
        },
        30s));
    queue.stop();
    ASSERT_TRUE(seen.waitFor(QUEUE_CANCEL, 1, 20s)) << "the stop waited for the probes";
    EXPECT_EQ(testsupport::establishedTo(server.port()), 0);
    EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
}

}  // namespace
