// The chunks of a part after its ranges have arrived: those no range could
// hash whole are judged from the range files, and a bad one is fetched
// again alone, so that a bad stretch of bytes costs a chunk, not the part.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "chunks/part_chunk_check.h"
#include "mission/norv_mission_body.h"
#include "transfer/range_transfer.h"
#include "transfer/remote_file.h"

namespace norv::mission {

namespace {

// The part as its range files hold it: each file the bytes of one range.
class RangeFiles {
  public:
    explicit RangeFiles(const std::vector<transfer::RangeTransfer*>& run) {
        for (const transfer::RangeTransfer* range : run)
            pieces.push_back({static_cast<uint64_t>(range->firstByte()),
                              static_cast<uint64_t>(range->expectedLength), range->filePath});
        std::ranges::sort(pieces, {}, &Piece::first);
    }

    std::optional<std::string> read(uint64_t at, uint64_t size) const {
        std::string bytes;
        bool whole = true;
        visit(at, size, [&](const std::filesystem::path& file, uint64_t offset, uint64_t length) {
            std::ifstream in(file, std::ios::binary);
            std::string piece(length, '\0');
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(piece.data(), static_cast<std::streamsize>(length));
            whole = whole && in && static_cast<uint64_t>(in.gcount()) == length;
            bytes += piece;
        });
        if (!whole || bytes.size() != size) return std::nullopt;
        return bytes;
    }

    bool write(uint64_t at, const std::string& bytes) const {
        bool written = true;
        uint64_t done = 0;
        visit(at, bytes.size(), [&](const std::filesystem::path& file, uint64_t offset, uint64_t length) {
            std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(offset));
            out.write(bytes.data() + done, static_cast<std::streamsize>(length));
            out.flush();
            written = written && static_cast<bool>(out);
            done += length;
        });
        return written && done == bytes.size();
    }

    // The range whose bytes include the part's byte `at`; the last one for
    // none.
    size_t rangeOf(uint64_t at) const {
        for (size_t i = 0; i < pieces.size(); ++i)
            if (at < pieces[i].first + pieces[i].length) return i;
        return pieces.empty() ? 0 : pieces.size() - 1;
    }

  private:
    struct Piece {
        uint64_t first;
        uint64_t length;
        std::filesystem::path file;
    };

    template <typename Visit>
    void visit(uint64_t at, uint64_t size, Visit visitPiece) const {
        const uint64_t end = at + size;
        for (const Piece& piece : pieces) {
            const uint64_t from = std::max(at, piece.first);
            const uint64_t to = std::min(end, piece.first + piece.length);
            if (from < to) visitPiece(piece.file, from - piece.first, to - from);
        }
    }

    std::vector<Piece> pieces;
};

}  // namespace

bool NorvMissionBody::repairChunks(const std::vector<transfer::RangeTransfer*>& run) {
    std::shared_ptr<chunks::PartChunkCheck> check;
    {
        std::lock_guard guard(rangesLock);
        check = chunkCheck;
    }
    if (!check) return true;
    // A pause or cancel ends the repairs; the range files keep what came,
    // and the next run judges their chunks again.
    const auto halted = [this] { return status.load() != DOWNLOADING || stopRequested(); };
    // The buffered bytes must be in the files before the files are read.
    for (transfer::RangeTransfer* range : run) range->closeFile();
    const RangeFiles files(run);
    using State = chunks::PartChunkCheck::State;
    for (const size_t index : check->inState(State::Unchecked)) {
        if (halted()) return false;
        const chunks::Chunk& chunk = check->chunk(index);
        const std::optional<std::string> bytes = files.read(chunk.offset, chunk.size);
        if (bytes) check->judge(index, *bytes);
    }

    const std::vector<size_t> bad = check->inState(State::Bad);
    uint64_t badBytes = 0;
    for (const size_t index : bad) badBytes += check->chunk(index).size;
    // When much of the part is bad, fetching it again whole (the check's
    // retry) costs less than a request a chunk.
    const auto partSize = static_cast<uint64_t>(remoteSize.load());
    if (bad.empty() || badBytes * 4 > partSize) return true;

    std::vector<std::string> sources;
    {
        std::lock_guard guard(textLock);
        sources = allSources();
    }
    for (const size_t index : bad) {
        const chunks::Chunk& chunk = check->chunk(index);
        // From the source after the one that sent the bad bytes, where there
        // are several: the same one may well send them again.
        const std::string& sender = run[files.rangeOf(chunk.offset)]->source;
        const auto senderAt = std::ranges::find(sources, sender);
        const size_t start =
            senderAt == sources.end() ? 0 : static_cast<size_t>(senderAt - sources.begin()) + 1;
        for (int32_t attempt = 0; attempt < kChunkTries; ++attempt) {
            if (halted()) return false;
            const std::string& source = sources[(start + attempt) % sources.size()];
            const std::optional<std::string> bytes = transfer::fetchBytes(
                source, chunk.size, halted, static_cast<int64_t>(chunk.offset), chunk.size);
            if (halted()) return false;
            if (bytes && check->judge(index, *bytes) && files.write(chunk.offset, *bytes)) break;
        }
    }
    return true;
}

}  // namespace norv::mission
