/*
 * Hashes a seed file, in 1 MiB blocks through a ChunkHasher, into a map from each chunk digest to
 * its offset, then picks out the chunks of a part that this map holds.
 */
#include "chunks/chunk_seed.h"

#include <filesystem>
#include <fstream>

#include "files/native_path.h"
#include "text/utf8.h"

namespace norv::chunks {

std::unordered_map<std::string, uint64_t> chunkOffsetsOf(const std::string& seedPathUtf8,
                                                         const ChunkParameters& parameters,
                                                         const std::function<bool()>& stopped) {
    std::unordered_map<std::string, uint64_t> offsets;
    std::ifstream in(files::nativePath(text::fromUtf8(seedPathUtf8)), std::ios::binary);
    if (!in) return offsets;
    ChunkHasher hasher(parameters, [&offsets](const Chunk& chunk) {
        // try_emplace keeps the first offset when the same content occurs more than once in the
        // seed.
        offsets.try_emplace(chunk.sha256, chunk.offset);
    });
    std::vector<char> block(1 << 20);
    while (in) {
        // Stopping gives an empty map, like an unreadable file, never a partial one.
        if (stopped && stopped()) return {};
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        if (!hasher.feed(block.data(), got)) return {};
    }
    // bad() tells a read error from the end of the file, which also ends the loop; finish()
    // reports the chunk still pending.
    if (in.bad() || !hasher.finish()) return {};
    return offsets;
}

std::vector<SeedChunk> seedChunksOf(const std::vector<Chunk>& partChunks,
                                    const std::unordered_map<std::string, uint64_t>& seed) {
    std::vector<SeedChunk> found;
    for (const Chunk& chunk : partChunks) {
        const auto at = seed.find(chunk.sha256);
        if (at != seed.end()) found.push_back({chunk.offset, chunk.size, chunk.sha256, at->second});
    }
    return found;
}

}  // namespace norv::chunks
