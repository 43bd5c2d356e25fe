#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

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

using namespace std::chrono_literals;
using testsupport::ArchiveEntry;
using testsupport::EventRecorder;
using testsupport::eventually;
using testsupport::Faults;
using testsupport::fileEntry;
using testsupport::patternContent;
using testsupport::readFile;
using testsupport::writeFile;

using queuetest::wide;
std::wstring wide(const std::string& text) { return norv::text::fromUtf8(text); }

const std::vector<ArchiveEntry> kProduct = {
    fileEntry("setup.exe", "#!/bin/sh\necho installed\n"),
    fileEntry("data/big.bin", patternContent(150 * 1024, 5)),
    fileEntry("data/readme.txt", "read me"),
};

class QueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queuetest::shortenQueueTimings();
        norv::engineTiming().transferWaitMs = 3000;
        norv::engineTiming().stallMs = 3000;
    }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }

    // Makes the archive, serves it in `parts` pieces and adds them to the queue.
    std::string package(NorvQueue& queue, const std::string& archiveName, int parts,
                        bool rar = false) {
        const auto made = source / archiveName;
        std::filesystem::create_directories(source);
        if (rar)
            testsupport::writeStoredRar(made, kProduct);
        else
            testsupport::writeZip(made, kProduct);
        const std::string bytes = readFile(made);
        queue.init(wide(folder()), wide(archiveName));
        const size_t piece = bytes.size() / static_cast<size_t>(parts) + 1;
        for (int i = 0; i < parts; ++i) {
            const std::string part = bytes.substr(static_cast<size_t>(i) * piece, piece);
            const std::string path = "/files/" + archiveName + ".part" + std::to_string(i + 1);
            server.serve(path, part);
            queue.add(wide(server.url(path)),
                      wide(folder() / (archiveName + ".part" + std::to_string(i + 1))),
                      wide(norv::digest::md5Hex(part)), i == 0);
        }
        return bytes;
    }

    void expectProductExtracted(const std::filesystem::path& into) {
        for (const auto& entry : kProduct)
            EXPECT_EQ(readFile(into / entry.name), entry.content) << entry.name;
    }

    std::filesystem::path folder() const { return downloads; }

    testsupport::Sandbox sandbox;
    std::filesystem::path source = sandbox / "source";
    std::filesystem::path downloads = sandbox / "downloads";
    testsupport::TestHttpServer server;
    EventRecorder events;
};

TEST_F(QueueTest, ItemOutsideTheMissionsIsNull) {
    NorvQueue queue;
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.item(-1), nullptr);
    EXPECT_EQ(queue.item(0), nullptr);
    queue.add(L"http://127.0.0.1:1/a", L"/tmp/a", L"", true);
    EXPECT_NE(queue.item(0), nullptr);
    EXPECT_EQ(queue.item(queue.count()), nullptr);
}

TEST_F(QueueTest, ThreePartsBecomeOneExtractedFolder) {
    for (bool rar : {false, true}) {
        SCOPED_TRACE(rar ? "rar" : "zip");
        EventRecorder seen;  // outlives the queue whose threads call it
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        const std::string name = rar ? "pkg.rar" : "pkg.zip";
        package(queue, name, 3, rar);
        queue.start();
        ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 60s));
        expectProductExtracted(folder() / "pkg");
        EXPECT_EQ(queue.unzipDir(), wide(folder() / "pkg"));
        EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
        EXPECT_EQ(seen.count(QUEUE_COMBINING), 3);
        EXPECT_EQ(seen.count(QUEUE_CLEARING), 3);
        for (int i = 1; i <= 3; ++i)
            EXPECT_FALSE(std::filesystem::exists(folder() / (name + ".part" + std::to_string(i))));

        // The stage events come in pipeline order. A poll that comes before the
        // next stage has marked itself raises the previous pair again, so an
        // event may repeat, but never once a later stage has ended.
        const std::vector<NorvEventType> pipeline{
            QUEUE_TEST_BEGIN,    QUEUE_TEST_END,    QUEUE_DOWNLOAD_BEGIN, QUEUE_DOWNLOAD_END,
            QUEUE_COMBINE_BEGIN, QUEUE_COMBINE_END, QUEUE_UNZIP_BEGIN,    QUEUE_UNZIP_END};
        std::vector<NorvEventType> firstSeen;
        size_t highestEnd = 0;
        for (auto type : seen.types()) {
            const auto at = std::find(pipeline.begin(), pipeline.end(), type);
            if (at == pipeline.end()) continue;
            const auto rank = static_cast<size_t>(at - pipeline.begin());
            EXPECT_GE(rank, highestEnd) << "stage event " << rank << " after " << highestEnd;
            if (rank % 2 == 1) highestEnd = std::max(highestEnd, rank);
            if (std::find(firstSeen.begin(), firstSeen.end(), type) == firstSeen.end())
                firstSeen.push_back(type);
        }
        EXPECT_EQ(firstSeen, pipeline);
        EXPECT_EQ(seen.count(QUEUE_UNZIP_END), 1);
        for (const auto& event : seen.events()) EXPECT_EQ(event.sender, &queue);
        std::filesystem::remove_all(folder());
    }
}

// A download folder with a name beyond ASCII, on a path longer than the 260
// characters Windows once allowed: every stage (parts, range files, join,
// digests, records, extraction) takes the whole path, on Windows through its
// long form.
TEST_F(QueueTest, ANonAsciiFolderPastTheOldPathLimitTakesTheWholeDownload) {
    downloads = sandbox / std::filesystem::path(u8"\u4E0B\u8F7D \u00E9t\u00E9");
    while (wide(downloads).size() <= 300) downloads /= std::string(40, 'd');
    for (bool rar : {false, true}) {
        SCOPED_TRACE(rar ? "rar" : "zip");
        EventRecorder seen;  // outlives the queue whose threads call it
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        package(queue, rar ? "pkg.rar" : "pkg.zip", 3, rar);
        queue.start();
        ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 60s));
        EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
        expectProductExtracted(folder() / "pkg");
        EXPECT_EQ(queue.unzipDir(), wide(folder() / "pkg"));
        std::filesystem::remove_all(folder());
    }
}

// The archive of an earlier run, which ended after the join but before it
// cleared the parts (killed, or stopped while clearing): one part and the
// range files of another are still there.
TEST_F(QueueTest, CompleteArchiveOnDiskSkipsDownloadAndJoinAndClearsLeftoverParts) {
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    const std::string bytes = package(queue, "pkg.zip", 3);
    writeFile(folder() / "pkg.zip", bytes);
    writeFile(folder() / "pkg.zip.part3", bytes.substr(0, bytes.size() / 3));
    writeFile(folder() / "pkg.zip.part20", "a range file left by an earlier run");
    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_UNZIP_END, 1, 30s));
    EXPECT_EQ(events.count(QUEUE_TESTING), 3);
    EXPECT_EQ(events.count(QUEUE_DOWNLOAD_BEGIN), 0);
    EXPECT_EQ(events.count(QUEUE_PROGRESS), 0);
    EXPECT_EQ(events.count(QUEUE_COMBINING), 0);
    expectProductExtracted(folder() / "pkg");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"pkg", "pkg.xml", "pkg.zip"}));
}

// A package of more than ten parts whose parts all lie on disk from an earlier
// run, one with the range files a run left when it ended between the part's
// join and their removal. The range files of part 1 would be named like parts
// 10 and 11: none of the parts may be taken for a range file and removed or
// fetched again, and the leftovers are gone at the end.
TEST_F(QueueTest, PartsOnDiskOfAPackageOfTwelveAreKeptAndLeftoverRangeFilesRemoved) {
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    const std::string bytes = package(queue, "pkg.zip", 12);
    const size_t piece = bytes.size() / 12 + 1;
    for (int i = 0; i < 12; ++i)
        writeFile(folder() / ("pkg.zip.part" + std::to_string(i + 1)),
                  bytes.substr(static_cast<size_t>(i) * piece, piece));
    for (int i = 0; i < 10; ++i)
        writeFile(folder() / ("pkg.zip.part2" + std::to_string(i)), "left by an earlier run");

    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_UNZIP_END, 1, 60s));
    EXPECT_EQ(events.count(QUEUE_FAIL), 0);
    expectProductExtracted(folder() / "pkg");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(server.bytesSent("/files/pkg.zip.part" + std::to_string(i + 1)), 0) << i + 1;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"pkg", "pkg.xml", "pkg.zip"}));
}

TEST_F(QueueTest, UnreachableServerKeepsACompleteArchive) {
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    const std::string bytes = package(queue, "pkg.zip", 2);
    writeFile(folder() / "pkg.zip", bytes);
    Faults down;
    down.errorStatus = 503;
    server.setFaults(down);
    server.serve("/files/pkg.zip.part2", "");  // the second size request fails
    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_FAIL, 1, 30s));
    EXPECT_EQ(events.lastOf(QUEUE_FAIL).error, NORV_ERROR_SIZE_CHECK_FAIL);
    EXPECT_EQ(readFile(folder() / "pkg.zip"), bytes);
}

TEST_F(QueueTest, ArchiveKindFollowsTheExtensionIgnoringCase) {
    struct Case {
        std::string name;
        bool extracts;
    };
    for (const Case& c : {Case{"PKG.ZIP", true}, Case{"pkg.tar.gz", false}}) {
        SCOPED_TRACE(c.name);
        EventRecorder seen;  // outlives the queue whose threads call it
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        const std::string bytes = package(queue, c.name, 1);
        writeFile(folder() / c.name, bytes);
        queue.start();
        if (c.extracts) {
            ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 30s));
            expectProductExtracted(folder() / "PKG");
        } else {
            ASSERT_TRUE(seen.waitFor(QUEUE_FAIL, 1, 30s));
            EXPECT_EQ(seen.lastOf(QUEUE_FAIL).error, NORV_ERROR_UNZIP_FAIL);
            EXPECT_EQ(queue.getStatus(), UNZIPPING);
        }
        queue.stop();
        ASSERT_TRUE(seen.waitFor(QUEUE_CANCEL, 1, 30s));
    }
}

TEST_F(QueueTest, StopWhileDownloadingThenStartResumesAndFinishes) {
    Faults slow;
    slow.throttleBytesPerSecond = 20 * 1024;
    server.setFaults(slow);
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    package(queue, "pkg.zip", 2);
    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_PROGRESS, 3, 30s));
    queue.stop();
    ASSERT_TRUE(events.waitFor(QUEUE_CANCEL, 1, 30s));
    // The cancel comes once no mission works any more, so none can send a
    // late cancel into the next run (the count after it shows that too).
    for (int i = 0; i < queue.count(); ++i) EXPECT_FALSE(queue.item(i)->isWorking()) << i;
    EXPECT_EQ(queue.getStatus(), CANCELED);

    server.setFaults(Faults{});
    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_UNZIP_END, 1, 60s));
    expectProductExtracted(folder() / "pkg");
    EXPECT_EQ(events.count(QUEUE_CANCEL), 1);
}

TEST_F(QueueTest, StopOnAnIdleQueueRaisesCancel) {
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    queue.stop();
    ASSERT_TRUE(events.waitFor(QUEUE_CANCEL, 1, 10s));
    EXPECT_EQ(queue.getStatus(), CANCELED);
}

// The progress of every part is relayed, but not the progress that finds
// every part finished: that one moves the queue on instead. A relay is judged
// by what the queue could have counted: the second part does not start until
// the first part's thread has raised its last progress, so each part's
// progress is relayed while the other part is unfinished, and only the second
// part's own thread can move the queue on, after its relays.
TEST_F(QueueTest, ProgressOfAllButTheLastMissionIsRelayed) {
    using norv::HandOverOf;
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    package(queue, "pkg.zip", 2);
    struct Relay {
        int32_t id;
        bool otherFinished;  // the other part, when its progress was relayed
        NorvMissionStatus queue;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Relay> relayed;
    std::thread::id firstPartsThread;  // once it has started the second part
    bool firstPartDone = false;
    queue.AddEventListener(QUEUE_PROGRESS, [&](void*, NorvEventParams params) {
        const int other = params.id == 1 ? 1 : 0;
        const Relay relay{params.id, queue.item(other)->getStatus() == FINISHED, queue.getStatus()};
        std::lock_guard guard(lock);
        relayed.push_back(relay);
        if (std::this_thread::get_id() == firstPartsThread) {
            firstPartDone = true;
            changed.notify_all();
        }
    });
    norv::setStageHandOverHook([&](HandOverOf whose, NorvMissionStatus working) {
        std::unique_lock guard(lock);
        if (whose == HandOverOf::NextPart && relayed.size() > 0) {
            firstPartsThread = std::this_thread::get_id();
        } else if (whose == HandOverOf::Mission && working == ACCESSSING &&
                   firstPartsThread != std::thread::id()) {
            changed.wait_for(guard, 30s, [&] { return firstPartDone; });
        }
    });
    queue.start();
    const bool downloaded = events.waitFor(QUEUE_DOWNLOAD_END, 1, 30s);
    norv::setStageHandOverHook({});
    ASSERT_TRUE(downloaded);
    std::lock_guard guard(lock);
    EXPECT_TRUE(firstPartDone);
    bool first = false;
    bool second = false;
    for (const Relay& relay : relayed) {
        first = first || relay.id == 1;
        second = second || relay.id == 2;
        EXPECT_FALSE(relay.otherFinished && relay.id == 1) << "part 2 finished before part 1";
        EXPECT_EQ(relay.queue, DOWNLOADING)
            << "relayed after the queue moved on, part " << relay.id;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

// A stop that lands at a hand-over: while a queue stage, chosen from the
// status a moment ago, has not claimed its status yet, or while a mission's
// stage thread has just been started. Whatever it meets, the stop ends in one
// QUEUE_CANCEL once nothing works any more, no part it stopped is finished,
// nothing is extracted, and a later Start finishes the package.
TEST_F(QueueTest, AStopAtEachHandOverEndsInCancelAndALaterStartFinishes) {
    using norv::HandOverOf;
    struct Case {
        HandOverOf whose;
        NorvMissionStatus stage;
        int nth;             // the hand-over of that side to that stage to stop at, counted from 1
        int stoppedMission;  // the mission under way then, from 1; 0 for none
        const char* what;
    };
    const Case cases[] = {
        {HandOverOf::Queue, TESTING, 1, 0, "queue: test"},
        {HandOverOf::Queue, DOWNLOADING, 1, 1, "queue: first mission"},
        {HandOverOf::Queue, DOWNLOADING, 2, 2, "queue: next mission"},
        {HandOverOf::NextPart, DOWNLOADING, 1, 1, "queue: first mission, claimed"},
        {HandOverOf::NextPart, DOWNLOADING, 2, 2, "queue: next mission, claimed"},
        {HandOverOf::Queue, COMBINING, 1, 0, "queue: join"},
        {HandOverOf::Queue, UNZIPPING, 1, 0, "queue: extraction"},
        {HandOverOf::Mission, ACCESSSING, 1, 1, "mission 1: size request"},
        {HandOverOf::Mission, TESTING, 2, 2, "mission 2: range plan"},
        {HandOverOf::Mission, DOWNLOADING, 1, 1, "mission 1: transfer"},
        {HandOverOf::Mission, COMBINING, 2, 2, "mission 2: join of its ranges"},
        {HandOverOf::Mission, CLEARING, 1, 1, "mission 1: clearing"},
        {HandOverOf::Mission, CHECKING, 2, 2, "mission 2: check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventRecorder seen;  // outlives the queue whose threads call it
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        package(queue, "pkg.zip", 2);
        std::atomic<int> reached{0};
        norv::setStageHandOverHook([&](HandOverOf whose, NorvMissionStatus working) {
            if (whose == c.whose && working == c.stage && ++reached == c.nth) queue.stop();
        });
        queue.start();
        const bool canceled = seen.waitFor(QUEUE_CANCEL, 1, 10s);
        norv::setStageHandOverHook({});
        ASSERT_EQ(reached.load(), c.nth) << "the hand-over never came";
        ASSERT_TRUE(canceled) << "status " << NorvMissionStatusName(queue.getStatus());
        EXPECT_EQ(queue.getStatus(), CANCELED);
        EXPECT_FALSE(std::filesystem::exists(folder() / "pkg")) << "nothing extracted";
        for (int i = 0; i < queue.count(); ++i) EXPECT_FALSE(queue.item(i)->isWorking()) << i;
        if (c.stoppedMission > 0) {
            EXPECT_NE(queue.item(c.stoppedMission - 1)->getStatus(), FINISHED);
        }

        queue.start();
        ASSERT_TRUE(seen.waitFor(QUEUE_UNZIP_END, 1, 30s));
        expectProductExtracted(folder() / "pkg");
        EXPECT_EQ(seen.count(QUEUE_CANCEL), 1);
        EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
        queue.destroy();
        std::filesystem::remove_all(folder());
    }
}

// A stop that lands while a finished part starts the next one, on the
// finished part's thread after its monitor has let go and before the next
// part's monitor runs: the hand-over is work, so QUEUE_CANCEL waits for it
// (and for the part it starts, which the stop then cancels) however often the
// supervisor looks meanwhile.
TEST_F(QueueTest, AStopWhileAPartStartsTheNextOneWaitsForTheHandOver) {
    using norv::HandOverOf;
    // Declared before the queue: its threads use them until it is gone.
    std::mutex lock;
    std::condition_variable changed;
    int partStarts = 0;
    int looks = 0;  // of the supervisor at what still works, since the stop
    bool handingOver = false;
    bool canceled = false;
    bool handingOverAtCancel = false;
    bool workingAtCancel = false;
    EventRecorder seen;  // outlives the queue whose threads call it
    NorvQueue queue;
    seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    package(queue, "pkg.zip", 2);
    // Hooked after the recorder, so called before it: what QUEUE_CANCEL finds.
    queue.HookHandler(&changed, [&](NorvEventParams params) {
        if (params.type != QUEUE_CANCEL) return;
        bool working = false;
        for (int i = 0; i < queue.count(); ++i) working = working || queue.item(i)->isWorking();
        std::lock_guard guard(lock);
        canceled = true;
        handingOverAtCancel = handingOver;
        workingAtCancel = working;
        changed.notify_all();
    });
    norv::setStageHandOverHook([&](HandOverOf whose, NorvMissionStatus working) {
        std::unique_lock guard(lock);
        if (whose == HandOverOf::Queue && working == CANCELED) {
            ++looks;
            changed.notify_all();
            return;
        }
        if (whose != HandOverOf::NextPart || ++partStarts != 2) return;
        handingOver = true;
        guard.unlock();
        queue.stop();
        guard.lock();
        // Two looks: the supervisor has seen the stop and the hand-over.
        changed.wait_for(guard, 30s, [&] { return looks >= 2 || canceled; });
        handingOver = false;
    });
    struct HookRemoval {
        ~HookRemoval() { norv::setStageHandOverHook({}); }
    } removeHook;
    queue.start();
    std::unique_lock guard(lock);
    const bool ended = changed.wait_for(guard, 30s, [&] { return canceled; });
    ASSERT_TRUE(ended) << "status " << NorvMissionStatusName(queue.getStatus());
    EXPECT_EQ(partStarts, 2);
    EXPECT_FALSE(handingOverAtCancel) << "QUEUE_CANCEL while the next part was being started";
    EXPECT_FALSE(workingAtCancel) << "a part still worked at QUEUE_CANCEL";
    EXPECT_NE(queue.item(1)->getStatus(), FINISHED);
}

// A part that fails closes its connections before QUEUE_FAIL, whether its
// check never passes (its last transfer ended whole, its connection kept
// alive) or its server stalls until the runs bring nothing (a transfer cut
// off), and the stalled one has every byte the server sent in its range file;
// the stop after it leaves no connection open either.
TEST_F(QueueTest, AFailedPartClosesItsConnectionsAndRangeFiles) {
    struct Case {
        const char* what;
        Faults faults;
        bool wrongHash;
        const wchar_t* error;
    };
    Faults stalling;
    // Fewer bytes a run than the speed floor asks for over a stall window.
    stalling.stallAfterBytes = 100;
    stalling.stallFor = 30s;
    auto& timing = norv::engineTiming();
    timing.transferWaitMs = 50;
    timing.stallMs = 300;
    const Case cases[] = {
        {"check never passes", Faults{}, true, NORV_ERROR_OUT_OF_RETRIES},
        {"server stalls", stalling, false, NORV_ERROR_NO_PROGRESS},
    };
    const std::string content = patternContent(20000, 3);
    server.serve("/files/p1", content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setFaults(c.faults);
        EventRecorder seen;  // outlives the queue whose threads call it
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        queue.init(wide(folder()), L"pkg.zip");
        const auto part = folder() / "pkg.zip.part1";
        queue.add(
            wide(server.url("/files/p1")), wide(part),
            c.wrongHash ? L"00000000000000000000000000000000" : wide(norv::digest::md5Hex(content)),
            true);
        const int64_t sentBefore = server.bytesSent("/files/p1");
        queue.start();
        ASSERT_TRUE(seen.waitFor(QUEUE_FAIL, 1, 60s));
        EXPECT_EQ(seen.lastOf(QUEUE_FAIL).error, c.error);
        EXPECT_EQ(testsupport::establishedTo(server.port()), 0) << "at QUEUE_FAIL";
        if (!c.wrongHash) {
            std::error_code missing;
            const auto onDisk = std::filesystem::file_size(part.string() + "0", missing);
            EXPECT_FALSE(missing);
            EXPECT_EQ(static_cast<int64_t>(onDisk), server.bytesSent("/files/p1") - sentBefore)
                << "bytes received but not in the range file";
        }
        queue.stop();
        ASSERT_TRUE(seen.waitFor(QUEUE_CANCEL, 1, 30s));
        EXPECT_EQ(testsupport::establishedTo(server.port()), 0) << "at QUEUE_CANCEL";
        queue.destroy();
        std::filesystem::remove_all(folder());
    }
}

// Every start and stop makes new supervisor and stage threads; the ended ones
// are joined as the next ones start, not kept (with their stacks) until the
// queue goes away.
TEST_F(QueueTest, EndedThreadsAreJoinedAsTheQueueGoesOn) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizers keep memory of their own, of a thread stack's size, for
    // threads that were joined long ago (AddressSanitizer on a loaded machine:
    // a constant 28 more over a hundred rounds, nothing growing), so the count
    // below cannot tell.
    GTEST_SKIP() << "mapped stacks are not countable under a sanitizer";
#endif
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    queue.init(wide(folder()), L"pkg.zip");  // no missions: test, then download finds none
    // A thread's stack stays mapped until the thread is joined (a few joined
    // ones are kept for reuse): count the mappings of a thread stack's size.
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    size_t stackSize = 0;
    pthread_attr_getstacksize(&defaults, &stackSize);
    pthread_attr_destroy(&defaults);
    auto mappedStacks = [stackSize] {
        std::istringstream maps(readFile("/proc/self/maps"));
        int stacks = 0;
        for (std::string line; std::getline(maps, line);) {
            const size_t dash = line.find('-');
            const size_t space = line.find(' ');
            const unsigned long first = std::stoul(line.substr(0, dash), nullptr, 16);
            const unsigned long last =
                std::stoul(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            if (last - first == stackSize) ++stacks;
        }
        return stacks;
    };
    // The C library keeps some joined threads' stacks for reuse, how many
    // depends on the machine (up to 40 seen on two cores): no fixed number
    // tells. Threads kept until the queue went away would be two or more per
    // round, so what counts is that more rounds add nothing.
    const auto roundsOf = [&](int first, int last) {
        for (int round = first; round <= last; ++round) {
            queue.start();
            if (!events.waitFor(QUEUE_DOWNLOAD_BEGIN, round, 10s)) return false;
            queue.stop();
            if (!events.waitFor(QUEUE_CANCEL, round, 10s)) return false;
        }
        return true;
    };
    ASSERT_TRUE(roundsOf(1, 40));
    const int after40 = mappedStacks();
    ASSERT_TRUE(roundsOf(41, 200));
    const int after200 = mappedStacks();
    // A thread kept per round would add at least one stack in each of the
    // 160 rounds; threads still on their way out at either count, and the
    // stacks of other tests run in the same process, move it by a few only.
    EXPECT_LT(after200 - after40, 160)
        << after40 << " thread stacks after 40 rounds, " << after200 << " after 200";
}

TEST_F(QueueTest, APartThatNeverMatchesItsHashFailsTheQueue) {
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    queue.init(wide(folder()), L"pkg.zip");
    server.serve("/files/p1", "not the promised bytes");
    queue.add(wide(server.url("/files/p1")), wide(folder() / "pkg.zip.part1"),
              L"00000000000000000000000000000000", true);
    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_FAIL, 1, 60s));
    EXPECT_EQ(events.lastOf(QUEUE_FAIL).error, L"Out of retry times.");
    EXPECT_EQ(queue.getStatus(), DOWNLOADING);
}

TEST_F(QueueTest, ChangeFolderRepointsEveryMission) {
    NorvQueue queue;
    queue.init(wide(folder()), L"pkg.zip");
    queue.add(L"http://127.0.0.1:1/a", wide(folder() / "pkg.zip.part1"), L"", true);
    queue.add(L"http://127.0.0.1:1/b", wide(folder() / "pkg.zip.part2"), L"", false);
    const auto other = sandbox / "elsewhere";
    queue.changeFolder(wide(other));
    EXPECT_EQ(queue.item(0)->getFilename(), wide(other / "pkg.zip.part1"));
    EXPECT_EQ(queue.item(1)->getFilename(), wide(other / "pkg.zip.part2"));
    EXPECT_EQ(queue.unzipDir(), wide(other / "pkg"));
    EXPECT_TRUE(std::filesystem::exists(other / "pkg.xml"));
}

// The engine threads a test has seen that have not ended yet: each marks
// itself the first time it runs test code (a listener, a hand-over), and its
// thread-local mark counts it out as the thread ends, before a join returns.
struct LiveThreads {
    std::atomic<int> count{0};
    std::atomic<int> seen{0};
};
struct ThreadEndMark {
    std::shared_ptr<LiveThreads> threads;
    ~ThreadEndMark() {
        if (threads) --threads->count;
    }
};
thread_local ThreadEndMark threadEndMark;

void countThisThread(const std::shared_ptr<LiveThreads>& threads) {
    if (threadEndMark.threads == threads) return;
    if (threadEndMark.threads) --threadEndMark.threads->count;
    threadEndMark.threads = threads;
    ++threads->count;
    ++threads->seen;
}

// Destroying a queue in each state cancels what runs and returns once every
// thread of the queue and its missions has ended: none outlives the destroy.
TEST_F(QueueTest, DestroyingInEveryStateIsClean) {
    Faults slow;
    slow.throttleBytesPerSecond = 20 * 1024;
    server.setFaults(slow);
    // The supervisor mostly waits between its looks: long waits keep it
    // alive well past a destroy that would not wait for it.
    norv::engineTiming().queuePollMs = 1000;
    const std::thread::id testThread = std::this_thread::get_id();
    const NorvEventType waitFor[] = {QUEUE_TEST_BEGIN, QUEUE_DOWNLOAD_BEGIN, QUEUE_PROGRESS};
    for (NorvEventType type : waitFor) {
        SCOPED_TRACE(NorvEventTypeName(type));
        EventRecorder seen;
        auto queue = std::make_unique<NorvQueue>();
        seen.observe(*queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        const auto live = std::make_shared<LiveThreads>();
        const auto count = [live, testThread] {
            if (std::this_thread::get_id() != testThread) countThisThread(live);
        };
        // The supervisor, the stage threads and the missions' monitors, each
        // counted before the recorder hears of it (hooked later, called first).
        queue->HookHandler(live.get(), [count](NorvEventParams) { count(); });
        norv::setStageHandOverHook([count](norv::HandOverOf, NorvMissionStatus) { count(); });
        package(*queue, "pkg.zip", 2);
        queue->start();
        ASSERT_TRUE(seen.waitFor(type, 1, 30s));
        const auto before = std::chrono::steady_clock::now();
        queue->destroy();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
        EXPECT_GT(live->seen.load(), 0);
        EXPECT_EQ(live->count.load(), 0) << "engine threads outlived the destroy";
        queue.reset();
        norv::setStageHandOverHook({});
    }
    NorvQueue idle;  // never started
    NorvQueue stopped;
    stopped.stop();
}

// The real timings: the queue's stages and each part's stages start as soon
// as the ones before them end. Two parts took 8 s before (a poll period per
// stage: six per part, four of the queue's).
// Every hand-over from one stage to the next is woken by the stage that ends,
// never left to a poll: with polls of an hour, a package still goes from
// Start to its extraction. (A wake-up left out would hold the run for the
// hour, and the wait below for its limit.)
TEST_F(QueueTest, EveryStageHandsOverWithoutWaitingForAPoll) {
    auto& timing = norv::engineTiming();
    constexpr int32_t kHour = 3'600'000;
    timing.monitorPollMs = kHour;
    timing.queuePollMs = kHour;
    timing.queueStagePollMs = kHour;
    NorvQueue queue;
    events.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
    package(queue, "pkg.zip", 2);
    queue.start();
    ASSERT_TRUE(events.waitFor(QUEUE_UNZIP_END, 1, 60s))
        << "status " << NorvMissionStatusName(queue.getStatus());
    expectProductExtracted(folder() / "pkg");
}

}  // namespace
