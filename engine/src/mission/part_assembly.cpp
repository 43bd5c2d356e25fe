// A part assembled from an earlier version's archive (the seed): the chunks
// the seed holds are copied, each hashed before it is used, and the rest of
// the part is fetched with byte ranges, into "<part>.assembling", which
// becomes the part once whole. A stop keeps that file; the next run keeps
// every chunk in it that still matches. The part's check follows as after a
// download.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "chunks/chunk_seed.h"
#include "digest/sha256_digest.h"
#include "files/native_path.h"
#include "mission/norv_mission_body.h"
#include "text/utf8.h"
#include "transfer/remote_file.h"

namespace norv::mission {

namespace {

// Consecutive missing bytes are fetched with one range up to this size: a
// request costs a round trip, a larger range holds more for a retry.
constexpr uint64_t kLargestRange = 4 << 20;

// A stretch of the part: a chunk of the index, or bytes between chunks (the
// ends of chunks that cross into the next or the previous part).
struct Span {
    uint64_t offset = 0;
    uint64_t size = 0;
    const chunks::Chunk* chunk = nullptr;
    const chunks::SeedChunk* seed = nullptr;
    bool done = false;
};

std::vector<Span> spansOf(const std::vector<chunks::Chunk>& partChunks,
                          const std::vector<chunks::SeedChunk>& seed, uint64_t partSize) {
    std::vector<Span> spans;
    uint64_t at = 0;
    auto found = seed.begin();
    for (const chunks::Chunk& chunk : partChunks) {
        if (chunk.offset > at) spans.push_back({at, chunk.offset - at});
        while (found != seed.end() && found->offset < chunk.offset) ++found;
        const bool inSeed = found != seed.end() && found->offset == chunk.offset;
        spans.push_back({chunk.offset, chunk.size, &chunk, inSeed ? &*found : nullptr});
        at = chunk.offset + chunk.size;
    }
    if (partSize > at) spans.push_back({at, partSize - at});
    return spans;
}

std::optional<std::string> readAt(std::ifstream& in, uint64_t offset, uint64_t size) {
    std::string bytes(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in || static_cast<uint64_t>(in.gcount()) != size) return std::nullopt;
    return bytes;
}

bool matches(const Span& span, std::string_view bytes) {
    return span.chunk && digest::sha256Hex(bytes) == span.chunk->sha256;
}

}  // namespace

bool NorvMissionBody::assembleFromSeed(const std::wstring& target, int64_t size) {
    std::wstring seedFile;
    std::shared_ptr<const std::vector<chunks::SeedChunk>> seed;
    std::shared_ptr<const std::vector<chunks::Chunk>> expected;
    std::vector<std::string> sources;
    {
        std::lock_guard guard(textLock);
        seedFile = seedPath;
        seed = seedChunks;
        expected = partChunks;
        sources = answeringSources.empty() ? allSources() : answeringSources;
    }
    if (!seed || seed->empty() || !expected || size <= 0) return false;
    const auto halted = [this] { return status.load() != TESTING || stopRequested(); };
    const auto failed = [this](const wchar_t* message) {
        fail(message);
        return true;
    };

    const std::filesystem::path work = files::nativePath(target + L".assembling");
    std::error_code error;
    if (std::filesystem::file_size(work, error) != static_cast<uintmax_t>(size) || error) {
        std::ofstream(work, std::ios::binary | std::ios::trunc).close();
        std::filesystem::resize_file(work, static_cast<uintmax_t>(size), error);
        if (error) return failed(NORV_ERROR_CREATE_FILE);
    }
    std::fstream part(work, std::ios::binary | std::ios::in | std::ios::out);
    std::ifstream fromSeed(files::nativePath(seedFile), std::ios::binary);
    std::ifstream assembled(work, std::ios::binary);
    if (!part || !assembled) return failed(NORV_ERROR_CREATE_FILE);
    const auto writeAt = [&part](uint64_t offset, const std::string& bytes) {
        part.clear();
        part.seekp(static_cast<std::streamoff>(offset));
        part.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(part);
    };

    std::vector<Span> spans = spansOf(*expected, *seed, static_cast<uint64_t>(size));
    int64_t reused = 0;
    int64_t kept = 0;
    for (Span& span : spans) {
        if (halted()) return true;
        // Kept from an earlier run of this assembly.
        if (const auto bytes = readAt(assembled, span.offset, span.size); bytes && matches(span, *bytes)) {
            span.done = true;
            kept += static_cast<int64_t>(span.size);
            continue;
        }
        if (!span.seed) continue;
        const auto bytes = readAt(fromSeed, span.seed->seedOffset, span.size);
        if (bytes && matches(span, *bytes)) {
            if (!writeAt(span.offset, *bytes)) return failed(NORV_ERROR_WRITE_FILE);
            span.done = true;
            reused += static_cast<int64_t>(span.size);
        }
    }
    downloadedBytes = static_cast<double>(reused + kept);
    bytesAtStart = downloadedBytes.load();

    // The rest, with ranges of consecutive missing spans.
    int64_t fetched = 0;
    for (size_t first = 0; first < spans.size();) {
        if (spans[first].done) {
            ++first;
            continue;
        }
        size_t end = first + 1;
        uint64_t length = spans[first].size;
        while (end < spans.size() && !spans[end].done && length + spans[end].size <= kLargestRange) {
            length += spans[end].size;
            ++end;
        }
        const uint64_t offset = spans[first].offset;
        bool placed = false;
        for (int32_t attempt = 0; attempt < kChunkTries && !placed; ++attempt) {
            if (halted()) return true;
            const auto bytes = transfer::fetchBytes(sources[static_cast<size_t>(attempt) % sources.size()],
                                                    static_cast<int64_t>(length), halted,
                                                    static_cast<int64_t>(offset),
                                                    static_cast<int64_t>(length));
            if (halted()) return true;
            if (!bytes) continue;
            // Every chunk of the range must match; the bytes between chunks
            // are left to the part's check.
            const bool sound = std::all_of(spans.begin() + static_cast<std::ptrdiff_t>(first),
                                           spans.begin() + static_cast<std::ptrdiff_t>(end),
                                           [&](const Span& span) {
                                               return !span.chunk ||
                                                      matches(span, std::string_view(*bytes).substr(
                                                                        span.offset - offset, span.size));
                                           });
            if (!sound) continue;
            if (!writeAt(offset, *bytes)) return failed(NORV_ERROR_WRITE_FILE);
            placed = true;
        }
        // A range that cannot be had whole leaves the part to a download.
        if (!placed) return false;
        fetched += static_cast<int64_t>(length);
        downloadedBytes = downloadedBytes.load() + static_cast<double>(length);
        first = end;
    }
    part.close();
    if (!part) return failed(NORV_ERROR_WRITE_FILE);
    std::filesystem::rename(work, files::nativePath(target), error);
    if (error) return failed(NORV_ERROR_WRITE_FILE);
    reusedBytes += reused;
    seedFetchedBytes += fetched;
    targetFromEarlierRun = false;
    advance(TESTING, CLEARED);
    return true;
}

}  // namespace norv::mission
