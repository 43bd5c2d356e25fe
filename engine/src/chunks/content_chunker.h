// Cuts a stream of bytes into content-defined chunks: where a chunk ends
// depends only on the bytes just before the cut, so bytes inserted or removed
// in one place move the cuts near that place and no others. Two versions of
// an archive then share every chunk outside the places that changed.
//
// The cut rule is a gear hash with normalised chunk sizes (FastCDC): one
// shift, one add and one table look-up a byte, no chunk below the minimum,
// none above the maximum, and a stricter mask before the average size than
// after it, which keeps most chunks near the average.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace norv::chunks {

// A chunk is fetched again whole, into memory, when its bytes do not match.
inline constexpr uint32_t kMaxChunkSize = 16 * 1024 * 1024;

struct ChunkParameters {
    uint32_t minSize = 16 * 1024;
    uint32_t averageSize = 64 * 1024;  // a power of two
    uint32_t maxSize = 256 * 1024;

    // 64 <= min < average < max <= kMaxChunkSize, the average a power of two
    // (its bits make the masks).
    bool valid() const;
};

// Finds the cuts in a stream fed piece by piece. One thread.
class ChunkCutter {
  public:
    explicit ChunkCutter(const ChunkParameters& parameters);

    // How many of the `size` bytes belong to the chunk under way: all of them
    // (and `cut` false), or those up to and including the chunk's last byte
    // (and `cut` true; the next call starts a new chunk).
    size_t scan(const unsigned char* data, size_t size, bool& cut);
    // Bytes of the chunk under way so far.
    uint64_t pending() const { return length; }

  private:
    ChunkParameters parameters;
    uint64_t maskBeforeAverage;
    uint64_t maskAfterAverage;
    uint64_t hash = 0;
    uint64_t length = 0;
};

// One chunk of a stream: where it starts, how long it is, and the SHA-256 of
// its bytes (64 lowercase hexadecimal digits).
struct Chunk {
    uint64_t offset = 0;
    uint32_t size = 0;
    std::string sha256;
};

// Cuts a stream and takes each chunk's SHA-256 on the way. One thread.
class ChunkHasher {
  public:
    // `onChunk` is called for every chunk, in order, as soon as it ends.
    ChunkHasher(const ChunkParameters& parameters, std::function<void(const Chunk&)> onChunk);
    ~ChunkHasher();
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;

    // False once a digest failed (OpenSSL unusable); the chunks are then wrong.
    bool feed(const void* data, size_t size);
    // Ends the last chunk (if any byte is pending). False as for feed().
    bool finish();

  private:
    bool endChunk();

    ChunkCutter cutter;
    std::function<void(const Chunk&)> onChunk;
    struct Digest;
    std::unique_ptr<Digest> digest;
    uint64_t offset = 0;
    uint64_t chunkLength = 0;
    bool healthy = true;
};

}  // namespace norv::chunks
