// Chunks judged as the ranges' bytes land: whole chunks inside a range are
// hashed on the way, in whatever pieces they come; a bad byte marks its
// chunk only; what a range could not see whole stays for the files to judge.
#include "chunks/part_chunk_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chunks/chunk_index.h"
#include "support/random_bytes.h"

namespace {

using namespace norv::chunks;
using State = PartChunkCheck::State;

using testsupport::randomBytes;

class PartChunks : public ::testing::Test {
  protected:
    const std::string part = randomBytes(60000, 7);
    const std::shared_ptr<const std::vector<Chunk>> chunks =
        std::make_shared<const std::vector<Chunk>>(indexOfBytes(part, {256, 1024, 4096})->chunks);
    const std::shared_ptr<PartChunkCheck> check = std::make_shared<PartChunkCheck>(chunks);

    // Feeds [first, end) of `bytes` to a stream of that range in pieces of `piece`.
    void land(const std::string& bytes, uint64_t first, uint64_t end, size_t piece) {
        const auto stream = check->streamFor(first, end);
        for (uint64_t at = first; at < end; at += piece)
            stream->feed(at, bytes.data() + at, std::min<uint64_t>(piece, end - at));
    }
    // The first chunk that ends after `at`.
    size_t chunkAt(uint64_t at) const {
        size_t i = 0;
        while ((*chunks)[i].offset + (*chunks)[i].size <= at) ++i;
        return i;
    }
};

TEST_F(PartChunks, WholeChunksAreJudgedAsTheyLandInAnyPieces) {
    ASSERT_GT(chunks->size(), 20u);
    for (const size_t piece : {1, 999, 16384, 60000}) {
        const auto fresh = std::make_shared<PartChunkCheck>(chunks);
        const auto stream = fresh->streamFor(0, part.size());
        for (uint64_t at = 0; at < part.size(); at += piece)
            stream->feed(at, part.data() + at, std::min<uint64_t>(piece, part.size() - at));
        EXPECT_EQ(fresh->inState(State::Good).size(), chunks->size()) << piece;
    }
}

TEST_F(PartChunks, ABadByteMarksItsChunkOnly) {
    std::string damaged = part;
    const uint64_t bad = 31000;
    damaged[bad] = static_cast<char>(damaged[bad] ^ 1);
    land(damaged, 0, part.size(), 4096);
    EXPECT_EQ(check->inState(State::Bad), std::vector<size_t>{chunkAt(bad)});
    EXPECT_EQ(check->inState(State::Good).size(), chunks->size() - 1);
    // The right bytes, fetched again, make it good.
    const Chunk& chunk = check->chunk(chunkAt(bad));
    EXPECT_FALSE(check->judge(chunkAt(bad), damaged.substr(chunk.offset, chunk.size)));
    EXPECT_TRUE(check->judge(chunkAt(bad), part.substr(chunk.offset, chunk.size)));
    EXPECT_TRUE(check->inState(State::Bad).empty());
}

TEST_F(PartChunks, WhatNoRangeSawWholeStaysUnchecked) {
    // Two ranges split inside a chunk: that chunk is for the files to judge.
    const uint64_t split = (*chunks)[10].offset + 5;
    land(part, 0, split, 1000);
    land(part, split, part.size(), 1000);
    EXPECT_EQ(check->inState(State::Unchecked), std::vector<size_t>{10});
    EXPECT_TRUE(check->inState(State::Bad).empty());

    // A range resumed in the middle of a chunk, and one that starts over
    // (a server that cannot resume): the chunk under way when the bytes
    // jump is not taken for a whole one.
    const auto resumed = std::make_shared<PartChunkCheck>(chunks);
    const auto stream = resumed->streamFor(0, part.size());
    const uint64_t resumeAt = (*chunks)[3].offset + 100;
    stream->feed(resumeAt, part.data() + resumeAt, (*chunks)[6].offset - resumeAt);
    EXPECT_EQ(resumed->state(3), State::Unchecked);
    EXPECT_EQ(resumed->state(4), State::Good);
    EXPECT_EQ(resumed->state(5), State::Good);
    stream->feed(0, part.data(), (*chunks)[2].offset + 10);  // starts over
    EXPECT_EQ(resumed->state(0), State::Good);
    EXPECT_EQ(resumed->state(1), State::Good);
    EXPECT_EQ(resumed->state(2), State::Unchecked);
}

}  // namespace
