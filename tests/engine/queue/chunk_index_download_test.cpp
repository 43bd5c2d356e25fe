// A queue given the archive's chunk index: the index is fetched and checked
// before any part, and then each part's bytes are checked chunk by chunk as
// they land, so that a bad stretch costs a chunk fetched again, not the
// part. An index that is not the one named is refused: a signed one stops
// the download before a byte of a part, an unsigned one is dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "chunks/chunk_index.h"
#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
#include "norvcore/norv_failure_texts.h"
#include "norvcore/norv_queue.h"
#include "short_queue_timings.h"
#include "support/event_recorder.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "support/random_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using queuetest::wide;
using testsupport::EventRecorder;
using testsupport::readFile;

constexpr int kParts = 3;
const norv::chunks::ChunkParameters kChunking{1024, 4096, 16384};

using testsupport::randomBytes;

class ChunkIndexDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        queuetest::shortenQueueTimings();
        fs::create_directories(sandbox / "source");
        testsupport::writeStoredRar(
            sandbox / "source" / "pkg.rar",
            {testsupport::fileEntry("setup.exe", "#!/bin/sh\necho ok\n"),
             testsupport::fileEntry("data/big.bin", randomBytes(600 * 1024, 1))});
        archive = readFile(sandbox / "source" / "pkg.rar");
        index = norv::chunks::encodeChunkIndex(*norv::chunks::indexOfBytes(archive, kChunking));
        for (int i = 0; i < kParts; ++i) server.serve(url(i), partOf(i));
        server.serve(kIndexUrl, index);
    }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }

    std::string partOf(int index) const {
        const size_t piece = archive.size() / kParts + 1;
        return archive.substr(static_cast<size_t>(index) * piece, piece);
    }
    static std::string url(int index) { return "/files/pkg.rar.part" + std::to_string(index + 1); }
    static constexpr const char* kIndexUrl = "/files/pkg.rar.chunks";

    // One run of a fresh queue, signed as a launcher with the publisher's
    // key sets it up; with `indexDigest` empty, no index at all. True when
    // it extracted.
    bool run(EventRecorder& seen, const std::string& indexDigest, bool vouched = true) {
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        queue.init(wide(folder), L"pkg.rar");
        for (int i = 0; i < kParts; ++i) {
            const std::string part = partOf(i);
            queue.add(wide(server.url(url(i))),
                      wide(folder / "pkg.parts" / (std::to_string(i + 1) + ".part")),
                      wide(norv::digest::md5Hex(part)), i == 0, wide(norv::digest::sha256Hex(part)),
                      static_cast<int64_t>(part.size()));
        }
        queue.setArchive(static_cast<int64_t>(archive.size()),
                         wide(norv::digest::sha256Hex(archive)));
        if (!indexDigest.empty())
            queue.setChunkIndex(wide(server.url(indexPath)), static_cast<int64_t>(index.size()),
                                wide(indexDigest), vouched);
        queue.start();
        const auto end = seen.waitForAny({QUEUE_UNZIP_END, QUEUE_FAIL}, 120s);
        EXPECT_TRUE(end) << "the run neither extracted nor failed";
        return end == QUEUE_UNZIP_END;
    }

    int64_t partBytesSent() const {
        int64_t sum = 0;
        for (int i = 0; i < kParts; ++i) sum += server.bytesSent(url(i));
        return sum;
    }
    std::string indexDigest() const { return norv::digest::sha256Hex(index); }

    std::string indexPath = kIndexUrl;
    testsupport::Sandbox sandbox;
    fs::path folder = sandbox / "downloads";
    testsupport::TestHttpServer server;
    std::string archive;
    std::string index;
};

// One byte in the middle of a part comes changed, once (the first part that
// carries it; the fault changes that offset of any file served): with the
// index only its chunk is fetched again; without it, the whole part.
TEST_F(ChunkIndexDownload, ABadChunkIsFetchedAgainAloneAndTheArchiveIsTheSigned) {
    const int64_t part = static_cast<int64_t>(partOf(1).size());
    struct Case {
        const char* name;
        bool withIndex;
        int64_t atLeast;  // bytes of the parts sent
        int64_t atMost;
    };
    const int64_t whole = static_cast<int64_t>(archive.size());
    const Case cases[] = {
        // A chunk is at most 16 KiB; probes ask for a few bytes more.
        {"with the index", true, whole + 1, whole + kChunking.maxSize + 1024},
        {"without the index", false, whole + part, whole + 2 * part},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        testsupport::Faults faults;
        faults.corruptByteAt = part / 2;
        faults.corruptAnswers = 1;
        server.setFaults(faults);
        const int64_t before = partBytesSent();
        EventRecorder seen;
        ASSERT_TRUE(run(seen, c.withIndex ? indexDigest() : std::string()));
        EXPECT_EQ(readFile(folder / "pkg.rar"), archive);
        EXPECT_GE(partBytesSent() - before, c.atLeast);
        EXPECT_LE(partBytesSent() - before, c.atMost);
        // The part's own check passed the first time.
        EXPECT_EQ(seen.count(QUEUE_FAIL), 0);
    }
}

// A server that changes the byte every time it sends it: the chunk's tries
// fail, the part's check fails, and after its retries the download ends as
// it always did.
TEST_F(ChunkIndexDownload, AServerThatKeepsSendingABadChunkEndsInTheRetriesFailure) {
    testsupport::Faults faults;
    faults.corruptByteAt = static_cast<int64_t>(partOf(1).size()) / 3;
    server.setFaults(faults);
    EventRecorder seen;
    EXPECT_FALSE(run(seen, indexDigest()));
    EXPECT_EQ(seen.lastOf(QUEUE_FAIL).error, NORV_ERROR_OUT_OF_RETRIES);
    EXPECT_FALSE(fs::exists(folder / "pkg.rar"));
}

// An index that is not the one named: signed, nothing of a part is fetched;
// unsigned, the download goes on without it. An index that cannot be
// fetched costs nothing either.
TEST_F(ChunkIndexDownload, AnIndexThatIsNotTheOneNamedIsRefused) {
    struct Case {
        const char* name;
        std::string servedIndex;
        bool vouched;
        bool extracts;
    };
    std::string otherIndex = index;
    otherIndex[60] = static_cast<char>(otherIndex[60] ^ 1);
    const Case cases[] = {
        {"signed, other bytes", otherIndex, true, false},
        {"signed, cut short", index.substr(0, index.size() - 36), true, false},
        {"unsigned, other bytes", otherIndex, false, true},
        {"signed, as named", index, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        server.serve(kIndexUrl, c.servedIndex);
        const int64_t before = partBytesSent();
        EventRecorder seen;
        EXPECT_EQ(run(seen, indexDigest(), c.vouched), c.extracts);
        if (c.extracts) {
            EXPECT_EQ(readFile(folder / "pkg.rar"), archive);
        } else {
            EXPECT_EQ(seen.lastOf(QUEUE_FAIL).error, NORV_ERROR_CHUNK_INDEX);
            EXPECT_EQ(partBytesSent(), before) << "a part was fetched";
            EXPECT_EQ(seen.count(QUEUE_DOWNLOAD_BEGIN), 0);
        }
    }
    // Not there at all: the download goes on as without an index.
    fs::remove_all(folder);
    indexPath = "/files/missing.chunks";
    EventRecorder seen;
    EXPECT_TRUE(run(seen, indexDigest()));
}

}  // namespace
