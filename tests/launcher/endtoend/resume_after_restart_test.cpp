// A download stopped in the middle of a part, kestrow closed and started
// again: the second Start resumes every range from its range file, fetches no
// byte again but the few that were on their way when the stop came, and
// ends with the product byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "endtoend_fixture.h"
#include "support/eventually.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;
using Lines = std::vector<std::string>;

// The engine probes a server with ten parallel requests of bytes 0-11 and
// then fetches a part over that many ranges of equal size, the last one
// taking the rest: the part is big enough for ten ranges of 64 KiB.
constexpr uint64_t kRanges = 10;
constexpr uint64_t kProbeLast = 11;
// The first run's server sends each answer at this pace, in blocks of a
// sixteenth of it: slow enough that the stop lands in the first part
// whatever the machine's load, and that little is on its way at the stop.
constexpr uint64_t kThrottle = 8 * 1024;

bool isProbe(const PartAnswer& answer) { return answer.first == 0 && answer.last == kProbeLast; }

class ResumeAfterRestart : public EndToEnd {
  protected:
    std::unique_ptr<ServerProcess> startServer(std::vector<std::string> extra,
                                               const std::string& errorName) {
        std::vector<std::string> serve = {"--packages",      packages.string(), "--db",
                                          database.string(), "--access-log",    accessLog.string()};
        serve.insert(serve.end(), extra.begin(), extra.end());
        auto server = std::make_unique<ServerProcess>(serve, sandbox / errorName);
        kestrow.writeConfig(server->baseUrl() + "/get_package", "demo", downloads);
        return server;
    }

    // The bytes of the first part's range files on disk, by range.
    std::vector<uint64_t> rangeFileSizes() const {
        std::vector<uint64_t> sizes;
        for (uint64_t i = 0; i < kRanges; ++i) {
            const fs::path file = downloads / ("demo.parts/1.part" + std::to_string(i));
            sizes.push_back(fs::exists(file) ? fs::file_size(file) : 0);
        }
        return sizes;
    }

    fs::path accessLog = sandbox / "access.log";
};

TEST_F(ResumeAfterRestart, SecondStartResumesFromTheRangeFilesAndEndsByteIdentical) {
    packDemo(1200000, "640K");
    const uint64_t partSize = fs::file_size(packages / "demo" / "demo.zip.part1");
    ASSERT_TRUE(fs::exists(packages / "demo" / "demo.zip.part2"));

    // First run: Start, then Stop once a tenth of the first part is on disk.
    {
        auto server = startServer({"--throttle", std::to_string(kThrottle)}, "stderr-1");
        LinesPeer peer;
        const auto program = startAndPressStart(peer, {}, "kestrow-stderr-1");
        const auto onDisk = [&] {
            const std::vector<uint64_t> sizes = rangeFileSizes();
            return std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
        };
        ASSERT_TRUE(eventually(
            [&] {
                peer.readAvailable();  // the program must not block on a full pipe
                return onDisk() >= partSize / 10;
            },
            30s));
        peer.say("click 1007");
        // Start comes back once the queue has stopped.
        const Lines stopping = peer.readUntil("1000 enabled 1", 30s);
        ASSERT_TRUE(contains(stopping, "1000 enabled 1")) << testing::PrintToString(stopping);
        peer.endInput();
        EXPECT_EQ(program->wait(30s), 0);
        EXPECT_EQ(server->stop(), 0);
    }
    const std::vector<uint64_t> kept = rangeFileSizes();
    const uint64_t keptTotal = std::accumulate(kept.begin(), kept.end(), uint64_t{0});
    ASSERT_TRUE(keptTotal > 0 && keptTotal < partSize)
        << "the stop did not land in the middle of the first part: " << keptTotal << " of "
        << partSize << " bytes kept";
    EXPECT_FALSE(fs::exists(downloads / "demo.parts/1.part"));
    const std::string firstLog = readFile(accessLog);

    // Second run, against a server that is not throttled: Start, Setup.
    {
        auto server = startServer({}, "stderr-2");
        runToSetup({}, "kestrow-stderr-2");
        EXPECT_EQ(server->stop(), 0);
    }
    expectSameTree(product, downloads / "demo");

    // What each run fetched of the first part, probes left out, by range.
    const std::string secondLog = readFile(accessLog).substr(firstLog.size());
    const auto rangesOf = [](const std::string& log) {
        std::vector<PartAnswer> ranges;
        for (const PartAnswer& answer : partAnswersIn(log, "demo.zip.part1"))
            if (!isProbe(answer)) ranges.push_back(answer);
        std::ranges::sort(ranges, {}, &PartAnswer::first);
        return ranges;
    };
    const std::vector<PartAnswer> first = rangesOf(firstLog);
    const std::vector<PartAnswer> second = rangesOf(secondLog);
    ASSERT_EQ(first.size(), kRanges) << firstLog;
    ASSERT_EQ(second.size(), kRanges) << secondLog;
    const uint64_t chunk = partSize / kRanges;
    uint64_t fetchedAgain = 0;
    for (uint64_t i = 0; i < kRanges; ++i) {
        SCOPED_TRACE("range " + std::to_string(i));
        const uint64_t start = i * chunk;
        const uint64_t end = i + 1 == kRanges ? partSize - 1 : start + chunk - 1;
        EXPECT_EQ(first[i].first, start);
        // A complete range file still asks for its last byte; any other
        // resumes right after what is on disk.
        EXPECT_EQ(second[i].first, std::min(start + kept[i], end));
        EXPECT_EQ(second[i].last, end);
        EXPECT_EQ(second[i].sent, end + 1 - second[i].first);
        // Bytes sent twice: those of the first answer that had left the
        // server but not reached the range file when the stop came.
        ASSERT_GE(first[i].first + first[i].sent, second[i].first);
        const uint64_t again = first[i].first + first[i].sent - second[i].first;
        EXPECT_LE(again, kThrottle / 4) << "sent " << first[i].sent << ", kept " << kept[i];
        fetchedAgain += again;
    }
    RecordProperty("fetched_again_bytes", std::to_string(fetchedAgain));
    RecordProperty("kept_bytes", std::to_string(keptTotal));

    // The second part was fetched once, by the second run only.
    EXPECT_TRUE(partAnswersIn(firstLog, "demo.zip.part2").empty());
    uint64_t secondPartSent = 0;
    for (const PartAnswer& answer : partAnswersIn(secondLog, "demo.zip.part2"))
        if (!isProbe(answer)) secondPartSent += answer.sent;
    EXPECT_EQ(secondPartSent, fs::file_size(packages / "demo" / "demo.zip.part2")) << secondLog;
}

}  // namespace
}  // namespace endtoend
