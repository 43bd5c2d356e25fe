// A queue updating from an earlier version's archive: the chunks of the new
// archive that the old one holds are copied (each hashed before use) and
// only the rest is fetched; a base that shares little is downloaded over as
// usual. Whatever the base holds, the archive is the new one, and the base is
// removed only after every check passed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "chunks/chunk_index.h"
#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "digest/sha256_digest.h"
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
using testsupport::ArchiveEntry;
using testsupport::EventRecorder;
using testsupport::readFile;
using testsupport::writeFile;

constexpr int kParts = 3;
constexpr int kFiles = 12;
const norv::chunks::ChunkParameters kChunking{1024, 4096, 16384};

using testsupport::randomBytes;

// Version 1 of the product: twelve files of 50 KiB each.
std::vector<ArchiveEntry> versionOne() {
    std::vector<ArchiveEntry> entries = {testsupport::fileEntry("setup.exe", "#!/bin/sh\n")};
    for (int i = 0; i < kFiles; ++i)
        entries.push_back(testsupport::fileEntry("data/f" + std::to_string(i) + ".bin",
                                                 randomBytes(50 * 1024, 100 + i)));
    return entries;
}

class UpdateDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        queuetest::shortenQueueTimings();
        fs::create_directories(sandbox / "source");
        oldArchive = archiveOf("old.rar", versionOne());
    }
    void TearDown() override { norv::engineTiming().restoreDefaults(); }

    std::string archiveOf(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        testsupport::writeStoredRar(sandbox / "source" / name, entries);
        return readFile(sandbox / "source" / name);
    }

    // Serves `bytes` as the new version: its parts and its chunk index.
    void publish(const std::string& bytes) {
        newArchive = bytes;
        index = norv::chunks::encodeChunkIndex(*norv::chunks::indexOfBytes(bytes, kChunking));
        for (int i = 0; i < kParts; ++i) server.serve(url(i), partOf(i));
        server.serve("/files/pkg.rar.chunks", index);
    }
    std::string partOf(int index) const {
        const size_t piece = newArchive.size() / kParts + 1;
        return newArchive.substr(static_cast<size_t>(index) * piece, piece);
    }
    static std::string url(int index) { return "/files/pkg.rar.part" + std::to_string(index + 1); }

    // One run updating from `base`; true when it extracted.
    bool run(const fs::path& base, EventRecorder& seen, NorvQueue& queue) {
        seen.observe(queue, QUEUE_TEST_BEGIN, QUEUE_THREAD_EXIT);
        queue.init(wide(folder), L"pkg.rar");
        for (int i = 0; i < kParts; ++i) {
            const std::string part = partOf(i);
            queue.add(wide(server.url(url(i))),
                      wide(folder / "pkg.parts" / (std::to_string(i + 1) + ".part")),
                      wide(norv::digest::md5Hex(part)), i == 0,
                      wide(norv::digest::sha256Hex(part)), static_cast<int64_t>(part.size()));
        }
        queue.setArchive(static_cast<int64_t>(newArchive.size()),
                         wide(norv::digest::sha256Hex(newArchive)));
        queue.setChunkIndex(wide(server.url("/files/pkg.rar.chunks")),
                            static_cast<int64_t>(index.size()),
                            wide(norv::digest::sha256Hex(index)), true);
        queue.setBaseArchive(wide(base));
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

    testsupport::Sandbox sandbox;
    fs::path folder = sandbox / "downloads";
    testsupport::TestHttpServer server;
    std::string oldArchive;
    std::string newArchive;
    std::string index;
};

TEST_F(UpdateDownload, OnlyWhatChangedIsFetched) {
    // Chunks that cross a part's edge are fetched as two ranges, one a part.
    const int64_t edges = 2 * kParts * kChunking.maxSize;
    const auto changedFile = [](int file) {
        std::vector<ArchiveEntry> entries = versionOne();
        entries[static_cast<size_t>(file) + 1] = testsupport::fileEntry(
            "data/f" + std::to_string(file) + ".bin", randomBytes(50 * 1024, 999));
        return entries;
    };
    struct Case {
        const char* name;
        std::function<std::string()> base;  // the old archive's bytes
        std::vector<ArchiveEntry> next;      // the new version
        int64_t atMost;                      // bytes of the parts sent
        int64_t atLeast;
    };
    const int64_t file = 50 * 1024;
    const Case cases[] = {
        {"the same archive", [&] { return oldArchive; }, versionOne(), edges, 0},
        {"the first file changed", [&] { return oldArchive; }, changedFile(0),
         edges + file + 2 * kChunking.maxSize, file / 2},
        {"a file in the middle changed", [&] { return oldArchive; }, changedFile(kFiles / 2),
         edges + file + 2 * kChunking.maxSize, file / 2},
        {"the last file changed", [&] { return oldArchive; }, changedFile(kFiles - 1),
         edges + file + 2 * kChunking.maxSize, file / 2},
        {"the base cut in half", [&] { return oldArchive.substr(0, oldArchive.size() / 2); },
         versionOne(), edges + static_cast<int64_t>(oldArchive.size()) / 2 + kChunking.maxSize,
         static_cast<int64_t>(oldArchive.size()) / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        publish(archiveOf("new.rar", c.next));
        const fs::path base = sandbox / "old-version.rar";
        writeFile(base, c.base());
        const int64_t before = partBytesSent();
        EventRecorder seen;
        NorvQueue queue;
        ASSERT_TRUE(run(base, seen, queue));
        EXPECT_EQ(readFile(folder / "pkg.rar"), newArchive);
        EXPECT_LE(partBytesSent() - before, c.atMost);
        EXPECT_GE(partBytesSent() - before, c.atLeast);
        EXPECT_GT(queue.bytesReused(), 0);
        EXPECT_EQ(queue.bytesReused() + (partBytesSent() - before) >=
                      static_cast<int64_t>(newArchive.size()),
                  true)
            << "every byte came from the base or the server";
        // Used, checked, then gone.
        EXPECT_FALSE(fs::exists(base));
    }
}

// A base that shares (next to) nothing with the new version is no seed: the
// parts are downloaded as usual, and the base goes once the new one is whole.
TEST_F(UpdateDownload, ABaseThatSharesNothingMeansAPlainDownload) {
    publish(oldArchive);
    const fs::path base = sandbox / "other.rar";
    writeFile(base, randomBytes(oldArchive.size(), 5));
    EventRecorder seen;
    NorvQueue queue;
    ASSERT_TRUE(run(base, seen, queue));
    EXPECT_EQ(readFile(folder / "pkg.rar"), newArchive);
    EXPECT_EQ(queue.bytesReused(), 0);
    EXPECT_GE(partBytesSent(), static_cast<int64_t>(newArchive.size()));
    EXPECT_FALSE(fs::exists(base));
}

// A base whose chunks are found when it is read, but whose bytes change
// before they are copied, gives no bad byte: each chunk is hashed again as
// it is copied, and what fails is fetched.
TEST_F(UpdateDownload, ABaseDamagedAfterItWasReadGivesNoBadByte) {
    publish(oldArchive);
    const fs::path base = sandbox / "old-version.rar";
    writeFile(base, oldArchive);
    // The seed is read in the queue's test stage and the parts are
    // assembled when their missions plan: the damage goes in between, from
    // the listener of the test stage's end, before any part starts.
    int64_t damagedChunks = 0;
    NorvQueue queue;
    queue.AddEventListener(QUEUE_TEST_END, [&](void*, NorvEventParams) {
        std::string damaged = readFile(base);
        for (size_t at = 1000; at < damaged.size(); at += 20000, ++damagedChunks)
            damaged[at] = static_cast<char>(damaged[at] ^ 1);
        writeFile(base, damaged);
    });
    EventRecorder seen;
    ASSERT_TRUE(run(base, seen, queue));
    EXPECT_EQ(readFile(folder / "pkg.rar"), newArchive);
    ASSERT_GT(damagedChunks, 10);
    // Each damaged chunk (at least the minimum size) was fetched instead.
    EXPECT_GE(partBytesSent(), damagedChunks * kChunking.minSize);
    EXPECT_LE(queue.bytesReused(),
              static_cast<int64_t>(newArchive.size()) - damagedChunks * kChunking.minSize);
}

}  // namespace
