// An earlier version's archive as a seed of the new one: which of the new
// archive's chunks it already holds, and where. A chunk found there is still
// hashed when it is copied, so a seed that changed since (or is damaged)
// costs fetched bytes, never wrong ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chunks/content_chunker.h"

namespace norv::chunks {

// A chunk of a part that the seed holds: where it goes in the part, and
// where its bytes lie in the seed.
struct SeedChunk {
    uint64_t offset = 0;  // in the part
    uint32_t size = 0;
    std::string sha256;
    uint64_t seedOffset = 0;
};

// The seed's chunks cut with `parameters`: each digest and the offset of its
// first chunk. Empty when the file cannot be read or `stopped` (asked between
// blocks) returned true. Any thread.
std::unordered_map<std::string, uint64_t> chunkOffsetsOf(const std::string& seedPathUtf8,
                                                         const ChunkParameters& parameters,
                                                         const std::function<bool()>& stopped);

// The chunks of a part (chunksWithin) that the seed holds, in order.
std::vector<SeedChunk> seedChunksOf(const std::vector<Chunk>& partChunks,
                                    const std::unordered_map<std::string, uint64_t>& seed);

}  // namespace norv::chunks
