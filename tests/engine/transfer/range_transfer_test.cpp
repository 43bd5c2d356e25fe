#include "transfer/range_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "transfer/multi_transfer.h"
#include "transfer/remote_file.h"

namespace norv::transfer {
namespace {

using testsupport::Faults;
using testsupport::patternContent;
using testsupport::readFile;
using testsupport::writeFile;

using Ranges = std::vector<std::unique_ptr<RangeTransfer>>;

class RangeTransferTest : public ::testing::Test {
  protected:
    // Plans `count` ranges of the served file into the sandbox's "setup.rar".
    Ranges plan(const std::string& path, int64_t size, int32_t count) {
        Ranges ranges;
        for (int32_t i = 0; i < count; ++i) {
            auto range = std::make_unique<RangeTransfer>(30, 3600);
            range->setup(server.url(path), target().wstring(), size, i, count);
            ranges.push_back(std::move(range));
        }
        return ranges;
    }

    static void run(Ranges& ranges) {
        MultiTransfer multi;
        ASSERT_TRUE(multi.valid());
        for (auto& range : ranges) multi.add(*range);
        while (multi.perform() > 0) multi.wait(50);
        multi.removeAll();
        for (auto& range : ranges) range->closeFile();
    }

    std::string joined(int32_t count) const {
        std::string all;
        for (int32_t i = 0; i < count; ++i) all += readFile(rangeFile(i));
        return all;
    }

    std::filesystem::path target() const { return sandbox / "setup.rar"; }
    std::filesystem::path rangeFile(int32_t index) const {
        return sandbox / ("setup.rar" + std::to_string(index));
    }

    std::vector<std::string> rangeHeaders() const {
        std::vector<std::string> headers;
        for (const auto& request : server.requests()) headers.push_back(request.range);
        return headers;
    }

    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
};

TEST_F(RangeTransferTest, PlansRangesWithTheRemainderInTheLast) {
    Ranges ranges = plan("/files/a", 100, 3);
    const int64_t expected[3][2] = {{0, 32}, {33, 65}, {66, 99}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ranges[i]->rangeStart, expected[i][0]);
        EXPECT_EQ(ranges[i]->rangeEnd, expected[i][1]);
        EXPECT_EQ(ranges[i]->expectedLength, expected[i][1] - expected[i][0] + 1);
        EXPECT_EQ(ranges[i]->fileName, target().wstring() + std::to_wstring(i));
        EXPECT_EQ(ranges[i]->rangePercent(), 0);
    }
    RangeTransfer empty(30, 3600);
    EXPECT_EQ(empty.rangePercent(), 0);
}

TEST_F(RangeTransferTest, FetchesEveryRangeByteIdentical) {
    const std::string content = patternContent(200 * 1024 + 7);
    server.serve("/files/pkg", content);
    Ranges ranges = plan("/files/pkg", static_cast<int64_t>(content.size()), 4);
    run(ranges);
    EXPECT_EQ(joined(4), content);
    for (auto& range : ranges) {
        EXPECT_TRUE(range->complete());
        EXPECT_DOUBLE_EQ(range->rangePercent(), 100);
        EXPECT_DOUBLE_EQ(range->percent.load(), 100);
    }
}

TEST_F(RangeTransferTest, ResumesFromTheRangeFilesOnDisk) {
    const std::string content = patternContent(100);
    server.serve("/files/a", content);
    writeFile(rangeFile(0), content.substr(0, 33));   // complete
    writeFile(rangeFile(1), content.substr(33, 10));  // 10 of 33 bytes
    writeFile(rangeFile(2), std::string(40, 'x'));    // larger than its 34 bytes

    Ranges ranges = plan("/files/a", 100, 3);
    EXPECT_EQ(ranges[0]->rangeStart, 32);
    EXPECT_EQ(ranges[0]->bytesOnDisk, 33);
    EXPECT_EQ(ranges[1]->rangeStart, 43);
    EXPECT_EQ(ranges[1]->bytesOnDisk, 10);
    EXPECT_FALSE(std::filesystem::exists(rangeFile(2)));
    EXPECT_EQ(ranges[2]->bytesOnDisk, 0);

    run(ranges);
    EXPECT_EQ(joined(3), content);
    EXPECT_DOUBLE_EQ(ranges[0]->rangePercent(), 100);
    EXPECT_DOUBLE_EQ(ranges[0]->percent.load(), 100);
    std::vector<std::string> headers = rangeHeaders();
    std::sort(headers.begin(), headers.end());
    EXPECT_EQ(headers, (std::vector<std::string>{"bytes=32-32", "bytes=43-65", "bytes=66-99"}));
}

TEST_F(RangeTransferTest, CompleteRangeAnsweredWith416StaysComplete) {
    // The server's file is shorter than planned, so the one confirming byte
    // of the complete last range lies past its end.
    server.serve("/files/a", patternContent(60));
    const std::string onDisk = patternContent(34, 7);
    writeFile(rangeFile(2), onDisk);
    Ranges ranges = plan("/files/a", 100, 3);
    Ranges last;
    last.push_back(std::move(ranges[2]));
    run(last);
    EXPECT_EQ(server.requests().at(0).status, 416);
    EXPECT_TRUE(last[0]->complete());
    EXPECT_EQ(readFile(rangeFile(2)), onDisk);
}

TEST_F(RangeTransferTest, DroppedConnectionResumesByteIdentical) {
    const std::string content = patternContent(120 * 1024);
    server.serve("/files/a", content);
    Faults faults;
    faults.dropAfterBytes = 50000;
    faults.faultyAnswers = 1;
    server.setFaults(faults);

    Ranges first = plan("/files/a", static_cast<int64_t>(content.size()), 1);
    run(first);
    EXPECT_FALSE(first[0]->complete());
    EXPECT_EQ(readFile(rangeFile(0)), content.substr(0, 50000));

    Ranges second = plan("/files/a", static_cast<int64_t>(content.size()), 1);
    EXPECT_EQ(second[0]->rangeStart, 50000);
    run(second);
    EXPECT_TRUE(second[0]->complete());
    EXPECT_EQ(readFile(rangeFile(0)), content);
    EXPECT_EQ(rangeHeaders().back(), "bytes=50000-" + std::to_string(content.size() - 1));
}

TEST_F(RangeTransferTest, AnswersThatAreNotTheRangeWriteNothing) {
    const std::string content = patternContent(3000);
    server.serve("/files/a", content);
    struct Case {
        const char* name;
        Faults faults;
        int32_t count;
    };
    Faults errorPage;
    errorPage.errorStatus = 503;
    Faults wholeFile;
    wholeFile.ignoreRanges = true;
    for (const Case& c : {Case{"error page", errorPage, 1}, Case{"error page", errorPage, 3},
                          Case{"whole file for a later range", wholeFile, 3}}) {
        SCOPED_TRACE(c.name);
        server.setFaults(c.faults);
        Ranges ranges = plan("/files/a", 3000, c.count);
        run(ranges);
        for (int32_t i = (c.faults.ignoreRanges ? 1 : 0); i < c.count; ++i) {
            EXPECT_FALSE(ranges[i]->complete());
            EXPECT_EQ(std::filesystem::exists(rangeFile(i)) ? readFile(rangeFile(i)).size() : 0u,
                      0u);
        }
        for (int32_t i = 0; i < c.count; ++i) std::filesystem::remove(rangeFile(i));
    }
}

TEST_F(RangeTransferTest, WholeFileAnswerIsAcceptedForASingleRange) {
    const std::string content = patternContent(3000);
    server.serve("/files/a", content);
    Faults faults;
    faults.ignoreRanges = true;
    server.setFaults(faults);
    Ranges ranges = plan("/files/a", 3000, 1);
    run(ranges);
    EXPECT_EQ(readFile(rangeFile(0)), content);
}

TEST(RemoteFile, SizeRequest) {
    testsupport::TestHttpServer server;
    server.serve("/files/a", patternContent(12345));
    EXPECT_EQ(remoteSize(server.url("/files/a")), 12345);
    EXPECT_EQ(remoteSize(server.url("/files/missing")), 0);

    Faults faults;
    faults.headWithoutLength = true;
    server.setFaults(faults);
    EXPECT_EQ(remoteSize(server.url("/files/a")), -1);
}

TEST(RemoteFile, SizeRequestToAClosedPortFails) {
    int port = 0;
    {
        testsupport::TestHttpServer gone;
        port = gone.port();
    }
    EXPECT_EQ(remoteSize("http://127.0.0.1:" + std::to_string(port) + "/files/a"), 0);
}

TEST(RemoteFile, ProbeCountsTheRangesTheServerHonours) {
    testsupport::TestHttpServer server;
    server.serve("/files/a", patternContent(5000));
    server.serve("/files/twelve", patternContent(12));
    EXPECT_EQ(countRanges(server.url("/files/a"), 10), 10);
    EXPECT_EQ(countRanges(server.url("/files/a"), 3), 3);

    Faults faults;
    faults.ignoreRanges = true;
    server.setFaults(faults);
    EXPECT_EQ(countRanges(server.url("/files/a"), 10), 1);
    // Twelve bytes sent whole are not a range answer.
    EXPECT_EQ(countRanges(server.url("/files/twelve"), 10), 1);
}

}  // namespace
}  // namespace norv::transfer
