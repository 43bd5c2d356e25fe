/*
 * Keeps a state per chunk of one part: each Stream hashes bytes as they are written and marks a
 * chunk Good or Bad once its last byte arrives, and judge() settles a chunk afterwards from bytes
 * read back. Each stream holds a shared_ptr to the check, so the states stay alive while any
 * stream does. inState() lists the chunks in a state, such as those still Unchecked.
 */
#include "chunks/part_chunk_check.h"

#include <algorithm>

#include "digest/sha256_digest.h"

namespace norv::chunks {

namespace {

uint64_t endOf(const Chunk& chunk) { return chunk.offset + chunk.size; }

}  // namespace

PartChunkCheck::PartChunkCheck(std::shared_ptr<const std::vector<Chunk>> chunks)
    : chunks(std::move(chunks)), states(this->chunks->size(), State::Unchecked) {}

std::unique_ptr<PartChunkCheck::Stream> PartChunkCheck::streamFor(uint64_t first, uint64_t end) {
    // shared_from_this requires this check to be owned by a shared_ptr already.
    return std::make_unique<Stream>(shared_from_this(), first, end);
}

bool PartChunkCheck::judge(size_t index, std::string_view bytes) {
    const bool good =
        bytes.size() == chunk(index).size && digest::sha256Hex(bytes) == chunk(index).sha256;
    states[index] = good ? State::Good : State::Bad;
    return good;
}

std::vector<size_t> PartChunkCheck::inState(State wanted) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i] == wanted) found.push_back(i);
    return found;
}

PartChunkCheck::Stream::Stream(std::shared_ptr<PartChunkCheck> check, uint64_t first, uint64_t end)
    : check(std::move(check)), current(0), last(0), next(first) {
    const std::vector<Chunk>& all = *this->check->chunks;
    // Chunks that reach past the range's end are judged from the files later.
    last = static_cast<size_t>(
        std::ranges::upper_bound(all, end, {}, [](const Chunk& chunk) { return endOf(chunk); }) -
        all.begin());
    resync(first);
}

PartChunkCheck::Stream::~Stream() = default;

void PartChunkCheck::Stream::resync(uint64_t at) {
    const std::vector<Chunk>& all = *check->chunks;
    // The first chunk that ends after `at`; one that began before it cannot
    // be hashed whole by this stream and is skipped below.
    current = static_cast<size_t>(
        std::ranges::upper_bound(all, at, {}, [](const Chunk& chunk) { return endOf(chunk); }) -
        all.begin());
    digest.reset();
    next = at;
}

void PartChunkCheck::Stream::feed(uint64_t at, const char* data, size_t size) {
    // Any jump, backwards or forwards, leaves the chunk under way Unchecked rather than hashing it
    // from a wrong start.
    if (at != next) resync(at);
    const std::vector<Chunk>& all = *check->chunks;
    while (size > 0) {
        // Past the last chunk wholly in the range: the rest is only counted, keeping `next` in
        // step for the following call.
        if (current >= last || current >= all.size()) {
            next += size;
            return;
        }
        const Chunk& chunk = all[current];
        uint64_t take = size;
        if (next < chunk.offset) {
            take = std::min<uint64_t>(size, chunk.offset - next);
        } else {
            take = std::min<uint64_t>(size, endOf(chunk) - next);
            // A digest starts only at a chunk's first byte; after a resync into a chunk's middle
            // it stays null, so that chunk ends without a state.
            if (next == chunk.offset) digest = std::make_unique<digest::Sha256Digest>();
            if (digest) digest->update(data, static_cast<size_t>(take));
        }
        next += take;
        data += take;
        size -= static_cast<size_t>(take);
        // E.g. a chunk at 100 of 50 bytes, fed 30 and then 20 bytes from 100, ends here with next
        // at 150 and gets its state.
        if (next == endOf(chunk)) {
            if (digest)
                check->states[current] =
                    digest->hexDigest() == chunk.sha256 ? State::Good : State::Bad;
            digest.reset();
            ++current;
        }
    }
}

}  // namespace norv::chunks
