/*
 * Converts a ChunkIndex to and from its binary form and answers which chunks lie in a part.
 * Digests are lowercase hexadecimal in Chunk and 32 raw bytes in the file. Decoding checks the
 * whole bytes' digest, then magic, length, version, parameters and entry count before reading any
 * entry, and rebuilds each offset as the running sum of sizes. indexOfBytes cuts bytes held in
 * memory with a ChunkHasher.
 */
#include "chunks/chunk_index.h"

#include <algorithm>

#include "digest/sha256_digest.h"

namespace norv::chunks {

namespace {

constexpr std::string_view kMagic = "KSCHUNKS";
// Magic 8, version 4, three sizes of 4 each, archive size 8 and count 8 make 40.
constexpr size_t kHeaderBytes = 40;
constexpr size_t kDigestBytes = 32;
constexpr size_t kEntryBytes = 4 + kDigestBytes;

void putLittle(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t getLittle(std::string_view in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Two digits a byte, high nibble first; any character that is no hexadecimal digit reads as 0.
std::string rawOfHex(std::string_view hex) {
    std::string raw(kDigestBytes, '\0');
    for (size_t i = 0; i < kDigestBytes && 2 * i + 1 < hex.size(); ++i)
        raw[i] = static_cast<char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return raw;
}

// The inverse of rawOfHex, always lowercase, the form a Chunk's sha256 takes.
std::string hexOfRaw(std::string_view raw) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(raw.size() * 2);
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// Hexadecimal digits in either case.
bool equalDigests(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string encodeChunkIndex(const ChunkIndex& index) {
    std::string out(kMagic);
    putLittle(out, kChunkIndexVersion, 4);
    putLittle(out, index.parameters.minSize, 4);
    putLittle(out, index.parameters.averageSize, 4);
    putLittle(out, index.parameters.maxSize, 4);
    putLittle(out, index.archiveSize, 8);
    putLittle(out, index.chunks.size(), 8);
    out.reserve(out.size() + index.chunks.size() * kEntryBytes);
    for (const Chunk& chunk : index.chunks) {
        putLittle(out, chunk.size, 4);
        out += rawOfHex(chunk.sha256);
    }
    return out;
}

DecodedIndex decodeChunkIndex(std::string_view bytes, std::string_view expectedSha256) {
    const auto refused = [](IndexFault fault) { return DecodedIndex{std::nullopt, fault}; };
    // Checked on the raw bytes before any field is parsed, so a mismatch is reported even for
    // bytes that are also malformed.
    if (!expectedSha256.empty() && !equalDigests(digest::sha256Hex(bytes), expectedSha256))
        return refused(IndexFault::DigestMismatch);
    // A short input that is a prefix of the magic, the empty one included, is Truncated; any other
    // input without the magic is NotAnIndex.
    if (bytes.size() < kMagic.size() || bytes.substr(0, kMagic.size()) != kMagic)
        return refused(bytes.size() < kMagic.size() && kMagic.starts_with(bytes)
                           ? IndexFault::Truncated
                           : IndexFault::NotAnIndex);
    if (bytes.size() < kHeaderBytes) return refused(IndexFault::Truncated);
    if (getLittle(bytes, 8, 4) != kChunkIndexVersion) return refused(IndexFault::WrongVersion);

    ChunkIndex index;
    index.parameters = {static_cast<uint32_t>(getLittle(bytes, 12, 4)),
                        static_cast<uint32_t>(getLittle(bytes, 16, 4)),
                        static_cast<uint32_t>(getLittle(bytes, 20, 4))};
    // Checked before the entries, because each entry's size is tested against maxSize.
    if (!index.parameters.valid()) return refused(IndexFault::BadParameters);
    index.archiveSize = getLittle(bytes, 24, 8);
    const uint64_t count = getLittle(bytes, 32, 8);
    // Dividing instead of multiplying count by 36 keeps a huge count from overflowing; e.g. 112
    // bytes hold room for 2 entries, so a count of 3 is Truncated.
    const uint64_t room = (bytes.size() - kHeaderBytes) / kEntryBytes;
    if (count > room) return refused(IndexFault::Truncated);
    // Extra bytes, even fewer than one entry's worth, make TrailingBytes; count * kEntryBytes
    // cannot overflow after the room check.
    if (bytes.size() != kHeaderBytes + count * kEntryBytes)
        return refused(IndexFault::TrailingBytes);

    index.chunks.reserve(count);
    uint64_t offset = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = kHeaderBytes + i * kEntryBytes;
        const auto size = static_cast<uint32_t>(getLittle(bytes, at, 4));
        // A zero size would give two chunks one offset, and the archiveSize test stops the running
        // sum from passing the archive before the entry is kept.
        if (size == 0 || size > index.parameters.maxSize || offset + size > index.archiveSize)
            return refused(IndexFault::BadSizes);
        index.chunks.push_back({offset, size, hexOfRaw(bytes.substr(at + 4, kDigestBytes))});
        offset += size;
    }
    if (offset != index.archiveSize) return refused(IndexFault::BadSizes);
    return {std::move(index), IndexFault::None};
}

const char* describeIndexFault(IndexFault fault) {
    switch (fault) {
        case IndexFault::None:
            return "it is a usable chunk index";
        case IndexFault::DigestMismatch:
            return "its SHA-256 is not the one the package names";
        case IndexFault::Truncated:
            return "it is truncated";
        case IndexFault::NotAnIndex:
            return "it is no chunk index";
        case IndexFault::WrongVersion:
            return "it has a format version this program does not read";
        case IndexFault::BadParameters:
            return "its chunk parameters are unusable";
        case IndexFault::BadSizes:
            return "its chunk sizes do not make up the archive";
        case IndexFault::TrailingBytes:
            return "it has bytes after its last chunk";
    }
    return "unknown fault";
}

// Chunks are in offset order, so lower_bound finds the first chunk starting at or after `first`,
// and the loop stops at the first one ending past `end`. E.g. chunks at 100 (150 bytes) and 250
// (50 bytes) and a part at 100 of 200 bytes give offsets 0 and 150.
std::vector<Chunk> chunksWithin(const ChunkIndex& index, uint64_t first, uint64_t size) {
    std::vector<Chunk> within;
    const uint64_t end = first + size;
    auto chunk = std::ranges::lower_bound(index.chunks, first, {}, &Chunk::offset);
    for (; chunk != index.chunks.end() && chunk->offset + chunk->size <= end; ++chunk)
        within.push_back({chunk->offset - first, chunk->size, chunk->sha256});
    return within;
}

// The archive size is the byte count; finish() ends the last chunk, so empty bytes give an index
// with no chunks.
std::optional<ChunkIndex> indexOfBytes(std::string_view bytes, const ChunkParameters& parameters) {
    ChunkIndex index{parameters, bytes.size(), {}};
    ChunkHasher hasher(parameters, [&index](const Chunk& chunk) { index.chunks.push_back(chunk); });
    if (!hasher.feed(bytes.data(), bytes.size()) || !hasher.finish()) return std::nullopt;
    return index;
}

}  // namespace norv::chunks
