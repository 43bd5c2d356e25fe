// The chunk index file: what pack writes reads back the same, and what is
// not an index of the archive (cut short, another version, bytes that do
// not match the reply's digest, sizes that do not add up) is refused.
#include "chunks/chunk_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "digest/sha256_digest.h"
#include "support/random_bytes.h"

namespace {

using namespace norv::chunks;

using testsupport::randomBytes;

// Minimum, average and maximum chunk sizes, small enough that a few kilobytes already make several
// chunks.
const ChunkParameters kSmall{256, 1024, 4096};

TEST(ChunkIndex, WhatIsWrittenReadsBackTheSame) {
    const std::string archive = randomBytes(100000, 1);
    const ChunkIndex index = *indexOfBytes(archive, kSmall);
    ASSERT_GT(index.chunks.size(), 10u);
    const std::string bytes = encodeChunkIndex(index);
    // The encoded size depends only on the chunk count, 40 bytes of header and 36 per chunk, so 11
    // chunks make 436 bytes.
    EXPECT_EQ(bytes.size(), 40 + 36 * index.chunks.size());

    // Decoding takes the bytes together with the digest they must have; here that is the bytes'
    // own SHA-256, so the check passes.
    const DecodedIndex decoded = decodeChunkIndex(bytes, norv::digest::sha256Hex(bytes));
    ASSERT_EQ(decoded.fault, IndexFault::None);
    ASSERT_TRUE(decoded.index);
    EXPECT_EQ(decoded.index->parameters.minSize, kSmall.minSize);
    EXPECT_EQ(decoded.index->parameters.averageSize, kSmall.averageSize);
    EXPECT_EQ(decoded.index->parameters.maxSize, kSmall.maxSize);
    EXPECT_EQ(decoded.index->archiveSize, archive.size());
    ASSERT_EQ(decoded.index->chunks.size(), index.chunks.size());
    for (size_t i = 0; i < index.chunks.size(); ++i) {
        const Chunk& chunk = decoded.index->chunks[i];
        EXPECT_EQ(chunk.offset, index.chunks[i].offset);
        EXPECT_EQ(chunk.size, index.chunks[i].size);
        EXPECT_EQ(chunk.sha256, index.chunks[i].sha256);
        // Beyond the round trip, each chunk's digest must be that of its own slice of the archive.
        EXPECT_EQ(chunk.sha256, norv::digest::sha256Hex(archive.substr(chunk.offset, chunk.size)));
    }
    // The digest may be given in either case, or not at all.
    std::string upper = norv::digest::sha256Hex(bytes);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(decodeChunkIndex(bytes, upper).fault, IndexFault::None);
    EXPECT_EQ(decodeChunkIndex(bytes).fault, IndexFault::None);
    // An empty archive has an index without chunks.
    EXPECT_EQ(decodeChunkIndex(encodeChunkIndex(*indexOfBytes("", kSmall))).fault,
              IndexFault::None);
}

TEST(ChunkIndex, RefusesWhatIsNoIndexOfTheArchive) {
    const std::string good = encodeChunkIndex(*indexOfBytes(randomBytes(20000, 2), kSmall));
    // Writes value least significant byte first over width bytes at offset at, so 1000 at 16 with
    // width 4 gives E8 03 00 00. The cases below put the version at 8, minimum at 12, average at
    // 16, archive size at 24, chunk count at 32 and the first chunk's size at 40.
    const auto little = [](std::string& bytes, size_t at, uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        IndexFault fault;
    };
    // 30 bytes stop short of the 40-byte header, and dropping 36 bytes leaves one chunk fewer than
    // counted, so both are Truncated. 2048 as minimum exceeds the 1024 average, 20001 misses the
    // 20000 the chunks add up to, and 4097 passes the 4096 maximum. A count of 2 to the 60 times
    // 36 bytes lies beyond 64 bits, yet must be reported as Truncated.
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, IndexFault::Truncated},
        {"half a magic", [](std::string& b) { b.resize(4); }, IndexFault::Truncated},
        {"header cut", [](std::string& b) { b.resize(30); }, IndexFault::Truncated},
        {"last chunk cut", [](std::string& b) { b.pop_back(); }, IndexFault::Truncated},
        {"a chunk missing", [](std::string& b) { b.resize(b.size() - 36); }, IndexFault::Truncated},
        {"another magic", [](std::string& b) { b[0] = 'X'; }, IndexFault::NotAnIndex},
        {"a zip instead", [](std::string& b) { b = "PK\x03\x04" + b; }, IndexFault::NotAnIndex},
        {"version 2", [&](std::string& b) { little(b, 8, 2, 4); }, IndexFault::WrongVersion},
        {"version 0", [&](std::string& b) { little(b, 8, 0, 4); }, IndexFault::WrongVersion},
        {"an average that is no power of two", [&](std::string& b) { little(b, 16, 1000, 4); },
         IndexFault::BadParameters},
        {"a minimum above the average", [&](std::string& b) { little(b, 12, 2048, 4); },
         IndexFault::BadParameters},
        {"an archive size the chunks do not make", [&](std::string& b) { little(b, 24, 20001, 8); },
         IndexFault::BadSizes},
        {"a chunk of size 0", [&](std::string& b) { little(b, 40, 0, 4); }, IndexFault::BadSizes},
        {"a chunk above the maximum", [&](std::string& b) { little(b, 40, 4097, 4); },
         IndexFault::BadSizes},
        {"a count beyond the bytes", [&](std::string& b) { little(b, 32, 1ULL << 60, 8); },
         IndexFault::Truncated},
        {"bytes after the last chunk", [](std::string& b) { b += '\0'; },
         IndexFault::TrailingBytes},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.change(bytes);
        EXPECT_EQ(decodeChunkIndex(bytes).fault, c.fault) << c.name;
        // A refusal yields only the fault, never an index.
        EXPECT_FALSE(decodeChunkIndex(bytes).index) << c.name;
    }
    // The digest comes first: a sound index that is not the one named is refused.
    const std::string other = encodeChunkIndex(*indexOfBytes(randomBytes(20000, 3), kSmall));
    // other is well formed in itself, so only the comparison with the digest given can refuse it.
    EXPECT_EQ(decodeChunkIndex(other, norv::digest::sha256Hex(good)).fault,
              IndexFault::DigestMismatch);
    EXPECT_EQ(decodeChunkIndex(good, std::string(64, '0')).fault, IndexFault::DigestMismatch);
}

// A part holds the chunks wholly inside it, counted from its first byte; a
// chunk across two parts belongs to neither.
TEST(ChunkIndex, APartHoldsTheChunksWhollyInsideIt) {
    // Chunks at 0, 1000 and 2200, of sizes 1000, 1200 and 800, fill a 3000-byte archive. The part
    // from 1500 of size 1500 ends at 3000, so only c lies wholly inside, at 2200 minus 1500, which
    // is 700. The part from 1001 misses b by one byte, and the part of size 999 ends one short of
    // a.
    ChunkIndex index{kSmall, 3000, {{0, 1000, "a"}, {1000, 1200, "b"}, {2200, 800, "c"}}};
    struct Case {
        uint64_t first;
        uint64_t size;
        std::vector<std::pair<uint64_t, std::string>> chunks;
    };
    const Case cases[] = {
        {0, 3000, {{0, "a"}, {1000, "b"}, {2200, "c"}}},
        {0, 1500, {{0, "a"}}},
        {1500, 1500, {{700, "c"}}},
        {1000, 1200, {{0, "b"}}},
        {1001, 1199, {}},
        {0, 999, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint64_t, std::string>> got;
        for (const Chunk& chunk : chunksWithin(index, c.first, c.size))
            got.emplace_back(chunk.offset, chunk.sha256);
        EXPECT_EQ(got, c.chunks) << c.first << "+" << c.size;
    }
}

}  // namespace
