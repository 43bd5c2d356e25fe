// Content-defined chunks: cuts that follow the content, so an edit in one
// place leaves the chunks elsewhere as they were, within the size bounds,
// and the same however the bytes are fed.
#include "chunks/content_chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chunks/chunk_index.h"
#include "support/random_bytes.h"

namespace {

using norv::chunks::Chunk;
using norv::chunks::ChunkHasher;
using norv::chunks::ChunkParameters;

using testsupport::randomBytes;

std::vector<Chunk> chunksOf(const std::string& bytes, const ChunkParameters& parameters = {},
                            size_t piece = 0) {
    std::vector<Chunk> chunks;
    ChunkHasher hasher(parameters, [&chunks](const Chunk& chunk) { chunks.push_back(chunk); });
    const size_t step = piece == 0 ? std::max<size_t>(bytes.size(), 1) : piece;
    for (size_t at = 0; at < bytes.size(); at += step)
        EXPECT_TRUE(hasher.feed(bytes.data() + at, std::min(step, bytes.size() - at)));
    EXPECT_TRUE(hasher.finish());
    return chunks;
}

// How many chunks of `before` the edited bytes no longer have (by digest).
size_t lostChunks(const std::vector<Chunk>& before, const std::vector<Chunk>& after) {
    std::multiset<std::string> kept;
    for (const Chunk& chunk : after) kept.insert(chunk.sha256);
    size_t lost = 0;
    for (const Chunk& chunk : before) {
        const auto found = kept.find(chunk.sha256);
        if (found == kept.end())
            ++lost;
        else
            kept.erase(found);
    }
    return lost;
}

TEST(ContentChunker, AnEditCostsTheChunksAroundItOnly) {
    const std::string original = randomBytes(8 << 20, 1);
    const std::vector<Chunk> before = chunksOf(original);
    ASSERT_GT(before.size(), 64u);
    const std::string inserted = randomBytes(1000, 2);
    struct Case {
        const char* name;
        std::string edited;
    };
    const size_t middle = original.size() / 2 + 12345;
    std::string flipped = original;
    flipped[middle] = static_cast<char>(flipped[middle] ^ 0x55);
    const Case cases[] = {
        {"insertion at the start", inserted + original},
        {"insertion in the middle",
         original.substr(0, middle) + inserted + original.substr(middle)},
        {"insertion at the end", original + inserted},
        {"one byte inserted", original.substr(0, middle) + "x" + original.substr(middle)},
        {"deletion in the middle", original.substr(0, middle) + original.substr(middle + 5000)},
        {"one byte changed", flipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chunk that holds the edit, and at most the one after it where
        // the cut before the edit moved; every other cut is found again.
        EXPECT_LE(lostChunks(before, chunksOf(c.edited)), 2u);
    }
    // Bytes that share nothing share no chunk: the count above means something.
    EXPECT_EQ(lostChunks(before, chunksOf(randomBytes(original.size(), 3))), before.size());
}

TEST(ContentChunker, ChunksStayWithinTheirBoundsAndAverageNearTheTarget) {
    const ChunkParameters parameters;
    const std::string bytes = randomBytes(16 << 20, 4);
    const std::vector<Chunk> chunks = chunksOf(bytes, parameters);
    uint64_t offset = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].offset, offset);
        EXPECT_LE(chunks[i].size, parameters.maxSize);
        if (i + 1 < chunks.size()) {
            EXPECT_GE(chunks[i].size, parameters.minSize);
        }
        offset += chunks[i].size;
    }
    EXPECT_EQ(offset, bytes.size());
    const double mean = static_cast<double>(bytes.size()) / static_cast<double>(chunks.size());
    EXPECT_GT(mean, parameters.averageSize * 0.75);
    EXPECT_LT(mean, parameters.averageSize * 1.5);

    // Bytes that never cut (all alike) are cut at the maximum.
    const std::vector<Chunk> flat = chunksOf(std::string(1 << 20, '\0'), parameters);
    ASSERT_EQ(flat.size(), 4u);
    for (const Chunk& chunk : flat) EXPECT_EQ(chunk.size, parameters.maxSize);
}

TEST(ContentChunker, TheCutsDoNotDependOnHowTheBytesAreFed) {
    const ChunkParameters small{256, 1024, 4096};
    const std::string bytes = randomBytes(300000, 5);
    const std::vector<Chunk> whole = chunksOf(bytes, small);
    for (const size_t piece : {1, 7, 1000, 4096, 65537}) {
        const std::vector<Chunk> pieces = chunksOf(bytes, small, piece);
        ASSERT_EQ(pieces.size(), whole.size()) << piece;
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].offset, whole[i].offset) << piece;
            EXPECT_EQ(pieces[i].sha256, whole[i].sha256) << piece;
        }
    }
    EXPECT_TRUE(chunksOf("").empty());
}

TEST(ContentChunker, ParametersMustBeOrderedAndTheAverageAPowerOfTwo) {
    EXPECT_TRUE(ChunkParameters{}.valid());
    EXPECT_TRUE((ChunkParameters{64, 256, 1024}.valid()));
    for (const ChunkParameters& bad :
         {ChunkParameters{32, 256, 1024}, ChunkParameters{256, 256, 1024},
          ChunkParameters{64, 300, 1024}, ChunkParameters{64, 1024, 1024},
          ChunkParameters{64, 1024, norv::chunks::kMaxChunkSize + 1}})
        EXPECT_FALSE(bad.valid()) << bad.minSize << " " << bad.averageSize << " " << bad.maxSize;
}

}  // namespace
