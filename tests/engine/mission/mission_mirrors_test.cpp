// A part on several servers (mirrors): the ranges go to the servers that
// answer, a range whose server stalls moves on, and bytes that fail the
// part's check cost their server its place. Each server is the test's own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "mission/norv_mission_body.h"
#include "norvcore/norv_api.h"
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

    // Fetches the part from `faulty`, the part's URL, whose answers (not its
    // probes) have `faults`, and from `good`: the part comes whole.
    void fetchBesideAGoodMirror(TestHttpServer& faulty, TestHttpServer& good, Faults faults) {
        faulty.serve(kPath, content);
        good.serve(kPath, content);
        faults.exemptProbes = true;
        faulty.setFaults(faults);
        ASSERT_EQ(fetch({faulty.url(kPath), good.url(kPath)}), MISSION_DOWNLOADED)
            << text::toUtf8(events.lastOf(MISSION_FAIL).error);
        EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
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

// Servers on ports of their own that take every connection and never send a
// byte. They count the connections taken, and the most held open at once.
class SilentServers {
  public:
    explicit SilentServers(int count) {
        if (::pipe(stopPipe) != 0) throw std::runtime_error("pipe");
        for (int i = 0; i < count; ++i) {
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(address);
            if (listener < 0 ||
                ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                ::listen(listener, 16) != 0 ||
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                throw std::runtime_error("listening socket");
            listeners.push_back(listener);
            ports.push_back(ntohs(address.sin_port));
        }
        thread = std::thread([this] { run(); });
    }
    ~SilentServers() {
        (void)!::write(stopPipe[1], "x", 1);
        thread.join();
        for (int fd : listeners) ::close(fd);
        ::close(stopPipe[0]);
        ::close(stopPipe[1]);
    }
    std::string url(size_t server, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(ports[server]) + path;
    }
    int taken() const { return takenCount.load(); }
    int mostOpenAtOnce() const { return mostOpen.load(); }

  private:
    void run() {
        std::vector<int> open;
        for (;;) {
            std::vector<pollfd> watched = {{stopPipe[0], POLLIN, 0}};
            for (int fd : listeners) watched.push_back({fd, POLLIN, 0});
            for (int fd : open) watched.push_back({fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) break;
            for (size_t i = 1; i <= listeners.size(); ++i) {
                if (watched[i].revents == 0) continue;
                const int connection = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                open.push_back(connection);
                ++takenCount;
                mostOpen = std::max(mostOpen.load(), static_cast<int>(open.size()));
            }
            // A request is read and forgotten; a connection the client
            // closed is closed here too.
            for (size_t i = listeners.size() + 1; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                char buffer[4096];
                if (::read(watched[i].fd, buffer, sizeof(buffer)) <= 0) {
                    ::close(watched[i].fd);
                    std::erase(open, watched[i].fd);
                }
            }
        }
        for (int fd : open) ::close(fd);
    }

    int stopPipe[2] = {-1, -1};
    std::vector<int> listeners;
    std::vector<int> ports;
    std::atomic<int> takenCount{0};
    std::atomic<int> mostOpen{0};
    std::thread thread;
};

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
    Faults drop;
    drop.dropAfterBytes = 1000;
    ASSERT_NO_FATAL_FAILURE(fetchBesideAGoodMirror(dropping, good, drop));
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

// Mirrors that take the connection and never answer: their size requests
// go out all at once and end at one deadline (asked one after another, each
// cost the whole answer limit), and the part comes from the server that
// answers.
TEST_F(MissionMirrorsTest, MirrorsThatNeverAnswerAreAskedTogetherUntilOneDeadline) {
    engineTiming().sizeAnswerMs = 1000;
    constexpr int kSilent = 20;
    SilentServers silent(kSilent);
    TestHttpServer good;
    good.serve(kPath, content);
    std::vector<std::string> urls = {good.url(kPath)};
    for (size_t i = 0; i < kSilent; ++i) urls.push_back(silent.url(i, kPath));
    ASSERT_EQ(fetch(urls), MISSION_DOWNLOADED);
    EXPECT_EQ(readFile(sandbox / "part1.rar"), content);
    EXPECT_EQ(silent.mostOpenAtOnce(), kSilent);
    EXPECT_EQ(silent.taken(), kSilent);  // and not asked again for the ranges
}

// A package without part sizes lets a server claim any size. One that claims
// more than the disk holds gets no request for a byte, nothing is written,
// and the mission fails with the message of a folder without room.
TEST_F(MissionMirrorsTest, ASizeClaimBeyondTheFreeSpaceFetchesAndWritesNothing) {
    TestHttpServer liar;
    liar.serve(kPath, content);
    Faults claim;
    claim.claimedSize = NorvAPI::DiskSpace(target()) + (int64_t{1} << 40);
    liar.setFaults(claim);
    ASSERT_EQ(fetch({deadServerUrl(), liar.url(kPath)}), MISSION_FAIL);
    EXPECT_EQ(events.lastOf(MISSION_FAIL).error, std::wstring(NORV_ERROR_SPACE_NOT_ENOUGH));
    std::vector<std::string> methods;
    for (const auto& request : liar.requests()) methods.push_back(request.method);
    EXPECT_EQ(methods, std::vector<std::string>{"HEAD"});
    for (const auto& item : std::filesystem::directory_iterator(sandbox.path()))
        EXPECT_FALSE(item.path().filename().string().starts_with("part1.rar")) << item.path();
}

// A server that sends each range at 150 bytes a second (above the stall
// line) beside a healthy mirror: its ranges move to the healthy one once,
// for good, and the part is complete. (Left on it, every restart handed them
// back until the download failed for want of progress.)
TEST_F(MissionMirrorsTest, AServerFarSlowerThanAnotherLosesItsRangesToIt) {
    TestHttpServer slow;
    TestHttpServer healthy;
    Faults crawl;
    crawl.throttleBytesPerSecond = 150;
    ASSERT_NO_FATAL_FAILURE(fetchBesideAGoodMirror(slow, healthy, crawl));
    EXPECT_EQ(rangesAsked(slow), 5);
    EXPECT_EQ(events.count(MISSION_CHECKING), 1);
}

TEST_F(MissionMirrorsTest, WhenEveryMirrorFailsTheFailureIsAsWithOneServer) {
    const std::vector<std::string> urls = {deadServerUrl(), deadServerUrl()};
    ASSERT_EQ(fetch(urls), MISSION_FAIL);
    EXPECT_EQ(mission->getStatus(), FAILED);
}

}  // namespace
}  // namespace norv::mission
