#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/engine_timing.h"
#include "core/stage_hand_over.h"
#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
#include "mission/norv_mission_body.h"
#include "norvcore/norv_api.h"
#include "norvcore/norv_mission.h"
#include "records/queue_record.h"
#include "short_mission_timings.h"
#include "support/event_recorder.h"
#include "support/eventually.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::mission {
namespace {

using namespace std::chrono_literals;
using testsupport::establishedTo;
using testsupport::EventRecorder;
using testsupport::eventually;
using testsupport::Faults;
using testsupport::patternContent;
using testsupport::readFile;
using testsupport::writeFile;

std::wstring wide(const std::string& text) { return text::fromUtf8(text); }

class MissionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        missiontest::shortenMissionTimings();
        records::replaceQueueRecord(wide(sandbox.path().string()), L"records");
    }
    void TearDown() override { engineTiming().restoreDefaults(); }

    std::wstring target(const std::string& name = "part1.rar") const {
        return wide((sandbox / name).string());
    }
    std::filesystem::path rangeFile(int index) const {
        return sandbox / ("part1.rar" + std::to_string(index));
    }
    int64_t bytesInRangeFiles() const {
        int64_t bytes = 0;
        std::error_code missing;
        for (int i = 0; i < 10; ++i) {
            const auto size = std::filesystem::file_size(rangeFile(i), missing);
            if (!missing) bytes += static_cast<int64_t>(size);
        }
        return bytes;
    }
    std::unique_ptr<NorvMission> mission(const std::string& path, const std::string& content,
                                         const std::string& name = "part1.rar") {
        server.serve(path, content);
        return std::make_unique<NorvMission>(1, wide(server.url(path)).c_str(),
                                             target(name).c_str(),
                                             wide(digest::md5Hex(content)).c_str(), true);
    }
    // Every answer of the server at that pace.
    void throttle(int64_t bytesPerSecond) {
        Faults slow;
        slow.throttleBytesPerSecond = bytesPerSecond;
        server.setFaults(slow);
    }
    // Range requests the server saw for a path, as "first-last".
    std::vector<std::string> rangesAsked(const std::string& path) const {
        std::vector<std::string> asked;
        for (const auto& request : server.requests())
            if (request.method == "GET" && request.path == path &&
                request.range.starts_with("bytes="))
                asked.push_back(request.range.substr(6));
        return asked;
    }

    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
    EventRecorder events;
};

TEST_F(MissionTest, FetchesOverSeveralRangesByteIdentical) {
    const std::string content = patternContent(300 * 1024 + 3);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    ASSERT_EQ(handle->start(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(handle->getStatus(), FINISHED);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(std::filesystem::exists(rangeFile(i))) << i;
    EXPECT_EQ(events.count(MISSION_CLEARING), 10);  // the probe found ten ranges
    EXPECT_EQ(events.count(MISSION_CHECKING), 1);
    for (const auto& event : events.events()) EXPECT_EQ(event.sender, handle.get());

    // The stage events arrive in the order of the stages.
    const auto types = events.types();
    auto position = [&](NorvEventType type) {
        return std::find(types.begin(), types.end(), type) - types.begin();
    };
    EXPECT_LT(position(MISSION_START), position(MISSION_ACCESS_END));
    EXPECT_LT(position(MISSION_ACCESS_END), position(MISSION_TEST_END));
    EXPECT_LT(position(MISSION_TEST_END), position(MISSION_DOWNLOAD_END));
    EXPECT_LT(position(MISSION_DOWNLOAD_END), position(MISSION_COMBINE_END));
    EXPECT_LT(position(MISSION_COMBINE_END), position(MISSION_CLEAR_END));
    EXPECT_LT(position(MISSION_CLEAR_END), position(MISSION_CHECK_END));
    EXPECT_LT(position(MISSION_CHECK_END), position(MISSION_DOWNLOADED));
}

TEST_F(MissionTest, ServerWithoutRangesIsFetchedOverOneRange) {
    Faults faults;
    faults.ignoreRanges = true;
    server.setFaults(faults);
    const std::string content = patternContent(70000);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    EXPECT_EQ(events.count(MISSION_CLEARING), 1);
}

TEST_F(MissionTest, PauseThenStartContinuesTheRangeFiles) {
    const std::string content = patternContent(400 * 1024);
    Faults slow;
    slow.throttleBytesPerSecond = 20 * 1024;  // per answer: each range needs two seconds
    server.setFaults(slow);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);

    EXPECT_EQ(handle->pause(), 0);  // not downloading yet
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADING));
    ASSERT_TRUE(eventually([&] { return bytesInRangeFiles() > 0; }));
    ASSERT_EQ(handle->pause(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_PAUSE));
    EXPECT_EQ(handle->getStatus(), PAUSED);
    const int64_t kept = bytesInRangeFiles();
    EXPECT_GT(kept, 0);

    server.setFaults(Faults{});
    const size_t askedBefore = rangesAsked("/files/a").size();
    ASSERT_EQ(handle->start(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    // The second run asked only for what the range files lacked (plus one
    // confirming byte per complete range), without probing again the server
    // that honoured all ten probes of the first.
    const auto asked = rangesAsked("/files/a");
    ASSERT_EQ(asked.size(), askedBefore + 10);
    int64_t requested = 0;
    for (size_t i = askedBefore; i < asked.size(); ++i) {
        const auto dash = asked[i].find('-');
        requested +=
            std::stoll(asked[i].substr(dash + 1)) - std::stoll(asked[i].substr(0, dash)) + 1;
    }
    EXPECT_LE(requested, static_cast<int64_t>(content.size()) - kept + 10);
    EXPECT_GE(requested, static_cast<int64_t>(content.size()) - kept);
}

TEST_F(MissionTest, DroppedConnectionResumesWithoutRefetchingFinishedRanges) {
    const std::string content = patternContent(200 * 1024);
    Faults drop;
    drop.dropAfterBytes = 5000;
    drop.faultyAnswers = 13;  // the ten probes pass through, then three ranges drop
    server.setFaults(drop);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    EXPECT_GE(events.count(MISSION_RESET), 1);
    EXPECT_EQ(events.count(MISSION_CANCEL), 0);
    EXPECT_EQ(events.count(MISSION_FAIL), 0);
    // Bytes sent: each byte once, plus the probes' twelve bytes, plus nothing
    // for the ranges that had finished before the restart.
    EXPECT_LE(server.bytesSent("/files/a"), static_cast<int64_t>(content.size()) + 12 * 20 + 10);
}

// Range files as an earlier build left them when its download was stopped
// (stopped-download/: a part of 200007 bytes of patternContent in ten ranges
// of 20000, the first whole, the others a few hundred bytes each) resume to
// the same part: each range is asked only for the bytes its file lacks.
TEST_F(MissionTest, RangeFilesOfAStoppedEarlierBuildResumeToTheSamePart) {
    const std::string content = patternContent(200007);
    const std::filesystem::path stopped = STOPPED_DOWNLOAD_FILES;
    std::vector<std::string> wanted;
    int64_t kept = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "1.part" + std::to_string(i);
        std::filesystem::copy_file(stopped / name, sandbox / name);
        const auto onDisk = static_cast<int64_t>(std::filesystem::file_size(sandbox / name));
        ASSERT_EQ(readFile(sandbox / name), content.substr(i * 20000, onDisk)) << name;
        kept += onDisk;
        const int64_t end = i == 9 ? 200006 : i * 20000 + 19999;
        // A whole range is confirmed by its last byte.
        const int64_t first = onDisk == end - i * 20000 + 1 ? end : i * 20000 + onDisk;
        wanted.push_back(std::to_string(first) + "-" + std::to_string(end));
    }
    ASSERT_GT(kept, 20000);

    auto handle = mission("/files/a", content, "1.part");
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    ASSERT_EQ(handle->start(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(handle->getStatus(), FINISHED);
    EXPECT_EQ(readFile(sandbox / "1.part"), content);
    std::vector<std::string> asked;
    for (const std::string& range : rangesAsked("/files/a"))
        if (range != "0-11") asked.push_back(range);
    std::sort(asked.begin(), asked.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(asked, wanted);
    EXPECT_LE(server.bytesSent("/files/a"),
              static_cast<int64_t>(content.size()) - kept + 12 * 10 + 10);
}

TEST_F(MissionTest, CancelDuringTransferRaisesCancelTwiceAndKeepsRangeFiles) {
    const std::string content = patternContent(400 * 1024);
    throttle(100 * 1024);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADING));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(rangeFile(0)); }));
    const auto caller = std::this_thread::get_id();
    handle->cancel();
    ASSERT_TRUE(events.waitFor(MISSION_CANCEL, 2));
    const auto all = events.events();
    const auto first = std::find_if(all.begin(), all.end(),
                                    [](const auto& e) { return e.type == MISSION_CANCEL; });
    EXPECT_EQ(first->thread, caller);
    EXPECT_EQ(handle->getStatus(), CANCELED);
    EXPECT_TRUE(std::filesystem::exists(rangeFile(0)));
}

TEST_F(MissionTest, ExistingTargetOfTheRightSizeGoesStraightToTheCheck) {
    const std::string content = patternContent(5000);
    writeFile(sandbox / "part1.rar", content);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(events.count(MISSION_DOWNLOAD_BEGIN), 0);
    EXPECT_EQ(events.count(MISSION_COMBINE_BEGIN), 0);
    EXPECT_EQ(events.count(MISSION_CLEAR_END), 1);
    EXPECT_EQ(events.count(MISSION_CHECKING), 1);
    EXPECT_TRUE(rangesAsked("/files/a").empty());
}

TEST_F(MissionTest, ExistingTargetOfAnotherSizeIsDeletedAndPlannedAgain) {
    const std::string content = patternContent(5000);
    writeFile(sandbox / "part1.rar", "stale");
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(events.count(MISSION_TEST_BEGIN), 2);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
}

TEST_F(MissionTest, PartRecordedAsVerifiedSkipsHashing) {
    const std::string content = patternContent(5000);
    writeFile(sandbox / "part1.rar", content);
    records::currentQueueRecord()->RecordPartVerified(1, target(),
                                                      L"0123456789ABCDEF0123456789ABCDEF");
    records::replaceQueueRecord(wide(sandbox.path().string()),
                                L"records");  // lookups see loaded records
    server.serve("/files/a", content);
    NorvMission handle(1, wide(server.url("/files/a")).c_str(), target().c_str(),
                       L"0123456789abcdef0123456789abcdef", true);
    events.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
    handle.start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    const auto all = events.events();
    const auto checking = std::find_if(all.begin(), all.end(),
                                       [](const auto& e) { return e.type == MISSION_CHECKING; });
    ASSERT_NE(checking, all.end());
    EXPECT_EQ(checking->actual, L"");  // no hash was computed
    EXPECT_EQ(handle.getStatus(), FINISHED);
}

TEST_F(MissionTest, WrongHashEndsOutOfRetriesAfterFiveRepeats) {
    const std::string content = patternContent(3000);
    server.serve("/files/a", content);
    NorvMission handle(1, wide(server.url("/files/a")).c_str(), target().c_str(),
                       L"00000000000000000000000000000000", true);
    events.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
    handle.start();
    ASSERT_TRUE(events.waitFor(MISSION_FAIL, 1, std::chrono::seconds(60)));
    EXPECT_EQ(events.count(MISSION_CHECKING), 5);
    EXPECT_EQ(events.count(MISSION_START), 6);
    EXPECT_EQ(events.lastOf(MISSION_FAIL).error, L"Out of retry times.");
    EXPECT_EQ(handle.getStatus(), FAILED);
}

// A part whose MD5 matches but whose SHA-256 does not fails its check as a
// wrong MD5 does: five repeats, then out of retries. One whose SHA-256 matches
// is recorded with it, so that a restart skips the check for that SHA-256
// only.
TEST_F(MissionTest, TheSha256IsCheckedAfterTheMd5) {
    const std::string content = patternContent(3000);
    server.serve("/files/a", content);
    struct Case {
        const char* name;
        std::string sha256;
        bool passes;
    };
    const Case cases[] = {
        {"matching", digest::sha256Hex(content), true},
        {"matching in upper case", "", true},
        {"another part's", digest::sha256Hex(content + "x"), false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sha256.empty())
            for (char letter : digest::sha256Hex(content))
                c.sha256 += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        std::filesystem::remove(sandbox / "records.xml");
        records::replaceQueueRecord(wide(sandbox.path().string()), L"records");
        EventRecorder recorder;
        NorvMission handle(1, wide(server.url("/files/a")).c_str(), target().c_str(),
                           wide(digest::md5Hex(content)).c_str(), true);
        handle.setSha256(wide(c.sha256));
        recorder.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
        handle.start();
        if (c.passes) {
            ASSERT_TRUE(recorder.waitFor(MISSION_DOWNLOADED));
            EXPECT_EQ(handle.getStatus(), FINISHED);
            EXPECT_EQ(recorder.count(MISSION_CHECKING), 1);
            records::replaceQueueRecord(wide(sandbox.path().string()), L"records");
            EXPECT_TRUE(records::currentQueueRecord()->IsPartVerified(
                1, target(), wide(digest::md5Hex(content)), wide(c.sha256)));
            EXPECT_FALSE(records::currentQueueRecord()->IsPartVerified(
                1, target(), wide(digest::md5Hex(content)), std::wstring(64, L'0')));
        } else {
            ASSERT_TRUE(recorder.waitFor(MISSION_FAIL, 1, std::chrono::seconds(60)));
            EXPECT_EQ(recorder.count(MISSION_CHECKING), 5);
            EXPECT_EQ(recorder.lastOf(MISSION_FAIL).error, L"Out of retry times.");
            EXPECT_EQ(handle.getStatus(), FAILED);
        }
    }
}

// A part recorded as verified before SHA-256s were known (no sha256 in its
// record) is hashed again when one is expected.
TEST_F(MissionTest, ARecordWithoutTheSha256DoesNotSkipItsCheck) {
    const std::string content = patternContent(5000);
    writeFile(sandbox / "part1.rar", content);
    const std::wstring md5 = wide(digest::md5Hex(content));
    records::currentQueueRecord()->RecordPartVerified(1, target(), md5);
    records::replaceQueueRecord(wide(sandbox.path().string()), L"records");
    server.serve("/files/a", content);
    NorvMission handle(1, wide(server.url("/files/a")).c_str(), target().c_str(), md5.c_str(),
                       true);
    handle.setSha256(wide(digest::sha256Hex(content + "x")));
    events.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
    handle.start();
    ASSERT_TRUE(events.waitFor(MISSION_CHECKING));
    EXPECT_EQ(events.lastOf(MISSION_CHECKING).actual, md5);  // hashed, not skipped
    handle.cancel();
}

TEST_F(MissionTest, MissingTextsFailWithTheirMessages) {
    struct Case {
        std::wstring url;
        std::wstring target;
        const wchar_t* error;
    };
    server.serve("/files/a", "abc");
    const Case cases[] = {
        {L"", target(), NORV_ERROR_NO_URL},
        {wide(server.url("/files/missing")), target(), NORV_ERROR_UNREACHABLE},
        {wide(server.url("/files/a")), L"", NORV_ERROR_NO_TARGET},
    };
    for (const Case& c : cases) {
        EventRecorder failures;
        NorvMission handle(1, c.url.c_str(), c.target.c_str(), L"", true);
        failures.listen(handle, MISSION_FAIL, MISSION_FAIL);
        handle.start();
        ASSERT_TRUE(failures.waitFor(MISSION_FAIL));
        EXPECT_EQ(failures.events().at(0).error, c.error);
    }
}

TEST_F(MissionTest, RangesThatNeverProgressFailInsteadOfLoopingForever) {
    server.serve("/files/a", patternContent(3000));
    Faults broken;
    broken.errorStatus = 503;  // HEAD still answers; every GET is an error page
    server.setFaults(broken);
    NorvMission handle(1, wide(server.url("/files/a")).c_str(), target().c_str(), L"", true);
    events.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
    handle.start();
    ASSERT_TRUE(events.waitFor(MISSION_FAIL, 1, std::chrono::seconds(30)));
    EXPECT_EQ(events.lastOf(MISSION_FAIL).error, NORV_ERROR_NO_PROGRESS);
    EXPECT_EQ(events.count(MISSION_RESET), NorvMissionBody::maxRunsWithoutProgress - 1);
}

TEST_F(MissionTest, HandleBasics) {
    NorvMission handle(1, L"http://127.0.0.1:1/a", L"/downloads/pkg/setup.rar", L"", true);
    EXPECT_EQ(handle.getFilebasename(), L"setup.rar");
    EXPECT_EQ(handle.getUnzipDir(), L"");
    NorvMission unnamed(2, L"", L"", L"", false);
    EXPECT_EQ(unnamed.getFilebasename(), L"");
    EXPECT_FALSE(unnamed.isMain());

    // A cancel before any start is heard by nobody and leaves the body CANCELED.
    events.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
    EXPECT_EQ(handle.cancel(), 1);
    EXPECT_EQ(handle.getStatus(), CANCELED);
    EXPECT_EQ(events.count(MISSION_CANCEL), 0);

    handle.destroy();
    EXPECT_EQ(handle.getStatus(), NONE);
    EXPECT_EQ(handle.getSpeed(), L"0 KB/s");
}

TEST_F(MissionTest, StartTwiceRunsOneMonitorAndSpeedStartsAtZero) {
    const std::string content = patternContent(20000);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    ASSERT_EQ(handle->start(), 1);
    EXPECT_EQ(handle->getSpeed(), L"0 KB/s");
    EXPECT_EQ(handle->start(), 0);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(events.count(MISSION_START), 1);
    EXPECT_EQ(events.count(MISSION_DOWNLOADED), 1);
    // After a cancel, start builds a fresh body that begins at WAITING again.
    handle->cancel();
    ASSERT_EQ(handle->start(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED, 2));
}

TEST_F(MissionTest, DestroyingARunningMissionIsClean) {
    throttle(50 * 1024);
    auto handle = mission("/files/a", patternContent(400 * 1024));
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADING));
    handle.reset();  // must not hang, crash or leave a thread touching the body
}

TEST_F(MissionTest, ARefusedLaunchLeavesTheTextsOfTheRunningOne) {
    throttle(200 * 1024);
    const std::string content = patternContent(100 * 1024);
    server.serve("/files/a", content);
    NorvMissionBody body(1);
    body.Hook();  // its own listeners hear its events
    events.listen(body, MISSION_START, MISSION_THREAD_EXIT);
    ASSERT_EQ(body.launch(wide(server.url("/files/a")), target(), wide(digest::md5Hex(content))),
              1);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADING));
    EXPECT_EQ(body.launch(L"http://127.0.0.1:1/other", target("other.rar"), L"0"), 0);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    EXPECT_FALSE(std::filesystem::exists(sandbox / "other.rar"));
    // Every event names the running target (or one of its range files).
    for (const auto& event : events.events())
        if (!event.text.empty()) {
            EXPECT_TRUE(event.text.starts_with(target())) << event.type;
        }
}

// A cancel that lands while the monitor still counts as starting a stage that
// has already ended: no stage is left to turn CANCELING into CANCELED, so the
// monitor does it at its next look, and the mission ends.
TEST_F(MissionTest, ACancelWhileAnEndedStageIsStillBeingStartedEndsTheMission) {
    auto handle = mission("/files/a", patternContent(5000));
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    std::atomic<bool> canceledThere{false};
    std::atomic<bool> stageEndedFirst{false};
    setStageHandOverHook([&](HandOverOf, NorvMissionStatus working) {
        if (working != ACCESSSING || canceledThere.exchange(true)) return;
        stageEndedFirst = eventually([&] { return handle->getStatus() != ACCESSSING; }, 10s, 1ms);
        handle->cancel();
    });
    handle->start();
    const bool canceled = events.waitFor(MISSION_CANCEL, 1, 10s);
    setStageHandOverHook({});
    ASSERT_TRUE(canceledThere.load());
    // Otherwise the cancel came while the stage still ran: another case.
    ASSERT_TRUE(stageEndedFirst.load()) << "the access stage did not end";
    EXPECT_TRUE(canceled) << "status " << NorvMissionStatusName(handle->getStatus());
    EXPECT_EQ(handle->getStatus(), CANCELED);
}

// A finished part closes its connections before the next part opens its own:
// a server gives each kept-alive connection a worker until it times out, and
// ten per part soon take them all.
TEST_F(MissionTest, AFinishedMissionClosesItsConnections) {
    auto handle = mission("/files/a", patternContent(300 * 1024));
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_EQ(events.count(MISSION_CLEARING), 10);  // ten ranges, ten connections
    EXPECT_EQ(establishedTo(server.port()), 0);
}

// The handle's commands come from the owner and from the queue's threads at
// once; none may reach a body that another command is replacing. A cancel
// that comes while a start replaces the body (the old body's monitor is held
// announcing its cancel, so the start waits for it with the body taken out)
// is carried out after that start, on the body it made: the mission ends
// canceled, not downloading.
TEST_F(MissionTest, StartAndCancelFromTwoThreads) {
    throttle(100 * 1024);
    auto handle = mission("/files/a", patternContent(200 * 1024));
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    std::thread starter([&] {
        for (int i = 0; i < 40; ++i) handle->start();
    });
    for (int i = 0; i < 40; ++i) {
        handle->cancel();
        handle->getStatus();
        handle->getSpeed();
    }
    starter.join();
    handle->cancel();
    // CANCELED at once, or when a stage that was being started has ended.
    ASSERT_TRUE(eventually([&] { return handle->getStatus() != CANCELING; }, 10s, 5ms));
    EXPECT_EQ(handle->getStatus(), CANCELED);
    handle->destroy();
    EXPECT_EQ(handle->getStatus(), NONE);

    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    setStageHandOverHook([&](HandOverOf whose, NorvMissionStatus working) {
        if (whose != HandOverOf::Mission || working != CANCELED) return;
        std::unique_lock guard(lock);
        if (held) return;
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    };
    ASSERT_EQ(handle->start(), 1);
    handle->cancel();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return held; }));
    }
    std::atomic<int> restarted{-1};
    std::thread restarter([&] { restarted = handle->start(); });
    // The old body is out (the handle reads NONE) and being joined.
    const bool replacing = eventually([&] { return handle->getStatus() == NONE; }, 30s, 1ms);
    std::atomic<bool> canceling{false};
    std::thread canceler([&] {
        canceling = true;
        handle->cancel();
    });
    while (!canceling.load()) std::this_thread::yield();
    release();
    restarter.join();
    canceler.join();
    setStageHandOverHook({});
    EXPECT_TRUE(replacing);
    EXPECT_EQ(restarted.load(), 1);
    ASSERT_TRUE(eventually([&] { return handle->getStatus() != CANCELING; }, 10s, 5ms));
    EXPECT_EQ(handle->getStatus(), CANCELED) << "the cancel did not reach the body the start made";
}

TEST_F(MissionTest, TransferMakesTheProgramsDownloadFolder) {
    const std::filesystem::path folder = text::toUtf8(NorvAPI::GetAppPath()) + "/download";
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);  // only when empty: another test may be in it
    auto handle = mission("/files/a", patternContent(5000));
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(MissionTest, UnzipExtractsTheFinishedPartAndInstallWaitsForACancel) {
    const std::vector<testsupport::ArchiveEntry> product = {
        testsupport::fileEntry("setup.exe", "#!/bin/sh\n"),
        testsupport::fileEntry("data/a.txt", "alpha")};
    testsupport::writeZip(sandbox / "made.zip", product);
    auto handle = mission("/files/pkg.zip", readFile(sandbox / "made.zip"), "pkg.zip");
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);

    // Nothing to extract or install before the part is there.
    EXPECT_EQ(handle->unzip(), 1);
    EXPECT_EQ(handle->install(), 1);
    EXPECT_EQ(handle->getStatus(), NONE);

    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED));
    ASSERT_EQ(handle->unzip(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_UNZIP_END));
    EXPECT_EQ(handle->getStatus(), UNZIPPED);
    const std::filesystem::path into = text::toUtf8(handle->getUnzipDir());
    EXPECT_EQ(into.parent_path(), sandbox.path());
    EXPECT_EQ(into.filename(), digest::md5Hex(server.url("/files/pkg.zip")));
    for (const auto& entry : product) EXPECT_EQ(readFile(into / entry.name), entry.content);
    EXPECT_LT(events.lastOf(MISSION_UNZIP_BEGIN).at, events.lastOf(MISSION_UNZIP_END).at);

    ASSERT_EQ(handle->install(), 1);
    // No stage takes the install over: the monitor keeps announcing it.
    ASSERT_TRUE(events.waitFor(MISSION_INSTALL_BEGIN, 3));
    EXPECT_EQ(handle->getStatus(), INSTALLGO);
    handle->cancel();
    EXPECT_EQ(handle->getStatus(), CANCELED);
    EXPECT_EQ(events.count(MISSION_INSTALL_END), 0);
}

TEST_F(MissionTest, SpeedIsTheBytesOfThisStartPerSecond) {
    throttle(64 * 1024);
    auto handle = mission("/files/a", patternContent(4 * 1024 * 1024));
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    const int64_t started = NorvAPI::NOW();
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADING));
    // A few seconds of transfer, so that whole seconds since the start are
    // a fair measure.
    ASSERT_TRUE(eventually([&] { return bytesInRangeFiles() >= 1536 * 1024; }, 30s));
    ASSERT_EQ(handle->pause(), 1);
    ASSERT_TRUE(events.waitFor(MISSION_PAUSE));
    // Paused, the bytes stand still while the seconds since the start go on.
    const auto bytes = static_cast<double>(events.lastOf(MISSION_PAUSE).current);
    ASSERT_GT(bytes, 64 * 1024);
    const std::wstring speed = handle->getSpeed();
    const int64_t elapsed = NorvAPI::NOW() - started;
    ASSERT_TRUE(speed.ends_with(L" KB/s")) << text::toUtf8(speed);
    const double perSecond = std::stod(speed) * 1024;
    EXPECT_GE(perSecond, bytes / static_cast<double>(elapsed + 1) - 100) << text::toUtf8(speed);
    EXPECT_LE(perSecond, bytes / static_cast<double>(std::max<int64_t>(elapsed - 1, 1)) + 100)
        << text::toUtf8(speed);
}

// The real timings: each stage starts as soon as the one before it ends, not
// at the monitor's next look (six stages at one poll period each took 3 s).
TEST_F(MissionTest, WithTheRealTimingsAFastMissionEndsInWellUnderAPollPerStage) {
    engineTiming().restoreDefaults();
    const std::string content = patternContent(64 * 1024);
    auto handle = mission("/files/a", content);
    events.listen(*handle, MISSION_START, MISSION_THREAD_EXIT);
    const auto started = std::chrono::steady_clock::now();
    handle->start();
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED, 1, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(handle->getStatus(), FINISHED);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
}

// The real timings: a stall of ten seconds restarts the run three seconds later.
TEST(MissionRealTimings, StallRestartsAfterThreeSeconds) {
    engineTiming().restoreDefaults();
    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
    const std::string content = patternContent(100 * 1024);
    server.serve("/files/a", content);
    Faults stall;
    stall.stallAfterBytes = 1000;
    stall.stallFor = std::chrono::seconds(25);
    stall.faultyAnswers = 1;  // a part this small is one range, not probed: it stalls
    server.setFaults(stall);
    records::replaceQueueRecord(text::fromUtf8(sandbox.path().string()), L"records");
    EventRecorder events;  // outlives the mission whose threads call it
    NorvMission handle(1, text::fromUtf8(server.url("/files/a")).c_str(),
                       text::fromUtf8((sandbox / "p.rar").string()).c_str(),
                       text::fromUtf8(digest::md5Hex(content)).c_str(), true);
    events.listen(handle, MISSION_START, MISSION_THREAD_EXIT);
    handle.start();
    ASSERT_TRUE(events.waitFor(MISSION_START, 2, std::chrono::seconds(40)));
    const auto all = events.events();
    auto at = [&](NorvEventType type, int nth) {
        for (const auto& e : all)
            if (e.type == type && nth-- == 0) return e.at;
        return std::chrono::steady_clock::time_point{};
    };
    const auto firstStart = at(MISSION_START, 0);
    const auto reset = at(MISSION_RESET, 0);
    const auto secondStart = at(MISSION_START, 1);
    EXPECT_GE(reset - firstStart, std::chrono::seconds(10));
    EXPECT_GE(secondStart - reset, std::chrono::milliseconds(2900));
    EXPECT_LT(secondStart - reset, std::chrono::milliseconds(4500));
    EXPECT_EQ(events.count(MISSION_CANCEL), 0);
    ASSERT_TRUE(events.waitFor(MISSION_DOWNLOADED, 1, std::chrono::seconds(30)));
    EXPECT_EQ(testsupport::readFile(sandbox / "p.rar"), content);
}

}  // namespace
}  // namespace norv::mission
