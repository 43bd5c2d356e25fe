#include "chunks/content_chunker.h"

#include <array>
#include <bit>

#include "digest/sha256_digest.h"

namespace norv::chunks {

namespace {

// The gear table is part of the index format: the publisher's pack and every
// launcher must cut alike, forever. SplitMix64 from a fixed seed gives 256
// well-mixed words without shipping a table of constants.
constexpr std::array<uint64_t, 256> makeGearTable() {
    std::array<uint64_t, 256> table{};
    uint64_t state = 0x6B6573747226F77ULL;
    for (uint64_t& word : table) {
        state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        word = z ^ (z >> 31);
    }
    return table;
}

constexpr std::array<uint64_t, 256> kGear = makeGearTable();

// The top `bits` bits: after the shifts, a high bit depends on the last 64
// bytes, a low one on the last few only.
constexpr uint64_t topBits(int bits) { return bits <= 0 ? 0 : ~uint64_t{0} << (64 - bits); }

}  // namespace

bool ChunkParameters::valid() const {
    return minSize >= 64 && minSize < averageSize && averageSize < maxSize &&
           maxSize <= kMaxChunkSize && std::has_single_bit(averageSize);
}

ChunkCutter::ChunkCutter(const ChunkParameters& parameters) : parameters(parameters) {
    // Two bits more than the average's below it and two fewer above it:
    // the normalisation of level 2, which the chunk sizes' spread favours.
    const int bits = std::countr_zero(parameters.averageSize);
    maskBeforeAverage = topBits(bits + 2);
    maskAfterAverage = topBits(bits - 2);
}

size_t ChunkCutter::scan(const unsigned char* data, size_t size, bool& cut) {
    cut = false;
    for (size_t i = 0; i < size; ++i) {
        const uint64_t position = length++;
        if (length == parameters.maxSize) {
            cut = true;
        } else if (position >= parameters.minSize) {
            hash = (hash << 1) + kGear[data[i]];
            const uint64_t mask =
                position < parameters.averageSize ? maskBeforeAverage : maskAfterAverage;
            cut = (hash & mask) == 0;
        }
        if (cut) {
            hash = 0;
            length = 0;
            return i + 1;
        }
    }
    return size;
}

struct ChunkHasher::Digest {
    digest::Sha256Digest sha256;
};

ChunkHasher::ChunkHasher(const ChunkParameters& parameters,
                         std::function<void(const Chunk&)> onChunk)
    : cutter(parameters), onChunk(std::move(onChunk)), digest(std::make_unique<Digest>()) {}

ChunkHasher::~ChunkHasher() = default;

bool ChunkHasher::feed(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        bool cut = false;
        const size_t taken = cutter.scan(bytes, size, cut);
        healthy = digest->sha256.update(bytes, taken) && healthy;
        chunkLength += taken;
        bytes += taken;
        size -= taken;
        if (cut) healthy = endChunk() && healthy;
    }
    return healthy;
}

bool ChunkHasher::finish() {
    if (chunkLength > 0) healthy = endChunk() && healthy;
    return healthy;
}

bool ChunkHasher::endChunk() {
    Chunk chunk{offset, static_cast<uint32_t>(chunkLength), digest->sha256.hexDigest()};
    digest = std::make_unique<Digest>();
    offset += chunkLength;
    chunkLength = 0;
    const bool good = !chunk.sha256.empty();
    onChunk(chunk);
    return good;
}

}  // namespace norv::chunks
