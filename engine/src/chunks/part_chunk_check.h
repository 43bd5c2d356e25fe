// Which chunks of one part have arrived whole and matched their SHA-256 from
// the chunk index: the ranges' bytes are hashed chunk by chunk as they land
// (a stream a range), and whatever no stream could hash whole (a chunk split
// between two ranges, or begun in an earlier run) is judged from its bytes
// afterwards.
//
// Used by one thread at a time (the mission's stage threads, one after the
// other).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "chunks/content_chunker.h"

namespace norv::digest {
class Sha256Digest;
}

namespace norv::chunks {

class PartChunkCheck : public std::enable_shared_from_this<PartChunkCheck> {
  public:
    enum class State { Unchecked, Good, Bad };

    // `chunks`: those wholly in the part, offsets from its first byte, in order.
    explicit PartChunkCheck(std::shared_ptr<const std::vector<Chunk>> chunks);

    // The bytes of one range of the part, [first, end), in the order they are
    // written; hashes the chunks that lie wholly in the range and come whole.
    class Stream {
      public:
        Stream(std::shared_ptr<PartChunkCheck> check, uint64_t first, uint64_t end);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        // `size` bytes written at part offset `at`. Bytes that do not follow
        // the last ones (a range that starts over) begin the hashing anew;
        // the chunk then under way stays unchecked.
        void feed(uint64_t at, const char* data, size_t size);

      private:
        void resync(uint64_t at);

        std::shared_ptr<PartChunkCheck> check;
        size_t current;  // the chunk the next byte belongs to or precedes
        size_t last;     // one past the last chunk wholly in the range
        uint64_t next;   // the offset the next byte is expected at
        std::unique_ptr<digest::Sha256Digest> digest;  // of the current chunk, from its start
    };

    // A stream of the range [first, end); the first byte expected is `first`.
    std::unique_ptr<Stream> streamFor(uint64_t first, uint64_t end);

    size_t count() const { return chunks->size(); }
    const Chunk& chunk(size_t index) const { return (*chunks)[index]; }
    State state(size_t index) const { return states[index]; }
    // Judges a chunk by its bytes; true when they match.
    bool judge(size_t index, std::string_view bytes);
    // The chunks in that state, in order.
    std::vector<size_t> inState(State wanted) const;

  private:
    std::shared_ptr<const std::vector<Chunk>> chunks;
    std::vector<State> states;
};

}  // namespace norv::chunks
