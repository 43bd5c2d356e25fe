// The chunk index of an archive ("<archive>.chunks"): the parameters its
// chunks were cut with and, for each chunk in order, its size and SHA-256.
// Binary and little-endian, 40 bytes of header and 36 bytes a chunk (about
// 0.06 % of the archive at the default average of 64 KiB):
//
//   0   8  magic "KSCHUNKS"
//   8   4  format version (1)
//   12  4  minimum chunk size
//   16  4  average chunk size (a power of two)
//   20  4  maximum chunk size
//   24  8  archive size in bytes
//   32  8  number of chunks
//   40     per chunk: 4 bytes size, 32 bytes SHA-256
//
// A chunk's offset is the sum of the sizes before it, so no index can name
// overlapping or missing bytes; the sizes must add up to the archive size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunks/content_chunker.h"

namespace norv::chunks {

inline constexpr uint32_t kChunkIndexVersion = 1;
// Larger indexes are refused before a byte of them is fetched: 64 MiB name
// the chunks of archives far beyond 100 GiB.
inline constexpr int64_t kMaxChunkIndexBytes = 64 * 1024 * 1024;

struct ChunkIndex {
    ChunkParameters parameters;
    uint64_t archiveSize = 0;
    std::vector<Chunk> chunks;
};

// Why an index was refused.
enum class IndexFault {
    None,
    // The bytes' SHA-256 is not the one the package reply gives.
    DigestMismatch,
    // Shorter than its header or its chunk count says.
    Truncated,
    NotAnIndex,
    WrongVersion,
    BadParameters,
    // A chunk of size 0 or above the maximum, or sizes that do not add up.
    BadSizes,
    // Bytes after the last chunk.
    TrailingBytes,
};

// The index's bytes.
std::string encodeChunkIndex(const ChunkIndex& index);

struct DecodedIndex {
    std::optional<ChunkIndex> index;  // none when refused
    IndexFault fault = IndexFault::None;
};

// Reads an index; with an `expectedSha256` (hexadecimal, either case) its
// bytes must have that digest before anything else of them is read.
DecodedIndex decodeChunkIndex(std::string_view bytes, std::string_view expectedSha256 = {});

// A short English text of the fault, e.g. "it is truncated".
const char* describeIndexFault(IndexFault fault);

// The chunks that lie wholly within `size` bytes of the archive from
// `first` (a part), with offsets counted from `first`.
std::vector<Chunk> chunksWithin(const ChunkIndex& index, uint64_t first, uint64_t size);

// The index of the archive's bytes, cut with the parameters. None when a
// digest failed.
std::optional<ChunkIndex> indexOfBytes(std::string_view bytes, const ChunkParameters& parameters);

}  // namespace norv::chunks
