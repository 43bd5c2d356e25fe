// A queue that knows what the publisher signed (each part's digests and size,
// the joined archive's size and SHA-256) against a server that serves
// something else: other bytes at the part URLs after a good run, parts far
// larger than signed, and an archive of another version already on disk.
// Whatever the server does, only the signed bytes are extracted, and a good
// earlier result is never destroyed.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine_timing.h"
#include "short_queue_timings.h"
#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
#include "norvcore/norv_failure_texts.h"
#include "norvcore/norv_queue.h"
#include "support/event_recorder.h"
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
std::wstring wide(const std::string& text) { return norv::text::fromUtf8(text); }

// Two versions of one product whose stored archives have the same size: only
// the setup program's words differ.
std::vector<ArchiveEntry> product(const std::string& who) {
    return {fileEntry("setup.exe", "#!/bin/sh\necho " + who + "\n"),
            fileEntry("data/big.bin", patternContent(120 * 1024, 3))};
}

constexpr int kParts = 3;

class SignedDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        queuetest::shortenQueueTimings();
        fs::create_directories(sandbox / "source");
        publisher = archive("publisher", product("publisher"));
        attacker = archive("attacker", product("attacker!"));
        ASSERT_EQ(publisher.size(), attacker.size());
    }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }

    std::string archive(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        testsupport::writeStoredRar(sandbox / "source" / name, entries);
        return readFile(sandbox / "source" / name);
    }

    static std::string partOf(const std::string& bytes, int index) {
        const size_t piece = bytes.size() / kParts + 1;
        return bytes.substr(static_cast<size_t>(index) * piece, piece);
    }

    // Serves `bytes` cut into parts at the part URLs.
    void serve(const std::string& bytes) {
        for (int i = 0; i < kParts; ++i) server.serve(url(i), partOf(bytes, i));
    }
    static std::string url(int index) { return "/files/pkg.rar.part" + std::to_string(index + 1); }
    fs::path partFile(int index) const {
        return folder / "pkg.parts" / (std::to_string(index + 1) + ".part");
    }

    // The queue as a launcher with the publisher's key sets it up: every
    // part with the signed digests and size, and the signed archive.
    void setUp(NorvQueue& queue) {
        queue.init(wide(folder), L"pkg.rar");
        for (int i = 0; i < kParts; ++i) {
            const std::string part = partOf(publisher, i);
            queue.add(wide(server.url(url(i))), wide(partFile(i)),
                      wide(norv::digest::md5Hex(part)), i == 0,
                      wide(norv::digest::sha256Hex(part)), static_cast<int64_t>(part.size()));
        }
        queue.setArchive(static_cast<int64_t>(publisher.size()),
                         wide(norv::digest::sha256Hex(publisher)));
    }

    // One run of a fresh queue: true when it extracted, false when it failed.
    bool run(EventRecorder& seen) {
        NorvQueue queue;
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        setUp(queue);
        queue.start();
        const auto end = seen.waitForAny({QUEUE_UNZIP_END, QUEUE_FAIL}, 60s);
        EXPECT_TRUE(end) << "the run neither extracted nor failed";
        return end == QUEUE_UNZIP_END;
    }

    std::string setupProgram() const {
        const fs::path setup = folder / "pkg" / "setup.exe";
        return fs::exists(setup) ? readFile(setup) : "";
    }
    int64_t partBytesSent() const {
        int64_t sum = 0;
        for (int i = 0; i < kParts; ++i) sum += server.bytesSent(url(i));
        return sum;
    }

    testsupport::Sandbox sandbox;
    fs::path folder = sandbox / "downloads";
    testsupport::TestHttpServer server;
    std::string publisher;
    std::string attacker;
};

// After a good run its parts are gone; a mirror then serves other bytes of
// the same sizes at the part URLs. They came over the network in this run, so
// they are hashed, fail, and are removed: no record of the earlier run vouches
// for them.
TEST_F(SignedDownload, OtherBytesAfterAGoodRunAreHashedAndNeverExtracted) {
    serve(publisher);
    {
        EventRecorder seen;
        ASSERT_TRUE(run(seen));
    }
    ASSERT_EQ(setupProgram(), "#!/bin/sh\necho publisher\n");
    // The user tidies up; the launcher is started again later.
    fs::remove(folder / "pkg.rar");
    fs::remove_all(folder / "pkg");

    serve(attacker);
    EventRecorder seen;
    EXPECT_FALSE(run(seen));
    EXPECT_EQ(seen.lastOf(QUEUE_FAIL).error, NORV_ERROR_OUT_OF_RETRIES);
    EXPECT_EQ(setupProgram(), "");
    EXPECT_FALSE(fs::exists(folder / "pkg.rar"));
    // The bytes that failed their checks are not left behind.
    for (int i = 0; i < kParts; ++i) EXPECT_FALSE(fs::exists(partFile(i))) << i;
}

// A part URL that answers a far larger size than was signed fails each
// attempt at its size answer: not a byte of it is fetched, none is stored.
TEST_F(SignedDownload, APartLargerThanSignedIsNeverFetched) {
    serve(publisher);
    constexpr size_t kHuge = 8 << 20;
    server.serve(url(1), patternContent(kHuge, 7));
    EventRecorder seen;
    EXPECT_FALSE(run(seen));
    EXPECT_EQ(seen.lastOf(QUEUE_FAIL).error, NORV_ERROR_SIZE_MISMATCH);
    // Size requests only (and their probes), no range of the part.
    EXPECT_LT(server.bytesSent(url(1)), 64 * 1024);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            EXPECT_LE(entry.file_size(), partOf(publisher, 0).size()) << entry.path();
        }
    }
}

// An archive of another version of the same size lies in the download
// folder: the server's size answers would take it as complete, the signed
// digest does not. It is removed and the signed parts are fetched.
TEST_F(SignedDownload, AnArchiveOnDiskThatIsNotTheSignedOneIsReplaced) {
    fs::create_directories(folder);
    fs::copy_file(sandbox / "source" / "attacker", folder / "pkg.rar");
    serve(publisher);
    EventRecorder seen;
    EXPECT_TRUE(run(seen));
    EXPECT_EQ(setupProgram(), "#!/bin/sh\necho publisher\n");
    EXPECT_EQ(readFile(folder / "pkg.rar"), publisher);
    // Each part once, and a few bytes of range probes.
    EXPECT_GE(partBytesSent(), static_cast<int64_t>(publisher.size()));
    EXPECT_LT(partBytesSent(), static_cast<int64_t>(publisher.size()) + 4096);
}

// A good archive on disk is the signed one: it is used without asking the
// server anything, so a run against a server that now serves other bytes, or
// other sizes, neither fails nor destroys it.
TEST_F(SignedDownload, TheSignedArchiveOnDiskSurvivesAServerThatServesOtherBytes) {
    serve(publisher);
    {
        EventRecorder seen;
        ASSERT_TRUE(run(seen));
    }
    fs::remove_all(folder / "pkg");
    const int64_t sentBefore = partBytesSent();
    for (int i = 0; i < kParts; ++i) server.serve(url(i), partOf(attacker, i) + "more");

    EventRecorder seen;
    EXPECT_TRUE(run(seen));
    EXPECT_EQ(setupProgram(), "#!/bin/sh\necho publisher\n");
    EXPECT_EQ(readFile(folder / "pkg.rar"), publisher);
    EXPECT_EQ(partBytesSent(), sentBefore);
    EXPECT_EQ(seen.count(QUEUE_TESTING), 0) << "no size request";
}

}  // namespace
