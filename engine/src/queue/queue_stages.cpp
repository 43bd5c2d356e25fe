// The queue's stages, each run on the queue's stage thread (the download
// stage also on the missions' threads, when one mission finishes).
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "archive/archive_extraction.h"
#include "chunks/chunk_index.h"
#include "chunks/chunk_seed.h"
#include "core/stage_hand_over.h"
#include "files/file_digest.h"
#include "files/file_size.h"
#include "files/native_path.h"
#include "files/part_join.h"
#include "files/path_extension.h"
#include "mission/norv_mission_body.h"
#include "queue/queue_body.h"
#include "records/queue_record.h"
#include "text/case_insensitive.h"
#include "text/utf8.h"
#include "transfer/remote_file.h"

using norv::files::fileSize;

namespace norv::queue {

namespace {

void removeFile(const std::wstring& path) {
    std::error_code ignored;
    std::filesystem::remove(norv::files::nativePath(path), ignored);
}

}  // namespace

void QueueBody::clearParts(const std::vector<std::wstring>& parts) {
    // Forgotten before they go: a record never vouches for a file that is gone.
    if (const auto records = norv::records::currentQueueRecord()) records->ForgetParts(parts);
    for (const auto& part : parts) {
        removeFile(part);
        // A run that ended between a part's join and the removal of its
        // range files left them behind.
        norv::mission::NorvMissionBody::removeRangeFiles(part, 0);
    }
    // The parts' own folder goes with its last part; one that still holds
    // anything else is left as it is.
    std::set<std::filesystem::path> folders;
    for (const auto& part : parts) folders.insert(norv::files::nativePath(part).parent_path());
    std::error_code ignored;
    for (const auto& folder : folders) std::filesystem::remove(folder, ignored);
}

bool QueueBody::isSignedArchive(const std::wstring& archive) const {
    int64_t size = -1;
    std::wstring sha256;
    {
        std::lock_guard guard(textLock);
        size = signedArchiveSize;
        sha256 = signedArchiveSha256;
    }
    return fileSize(archive) == size &&
           norv::text::equalsIgnoringCase(
               norv::text::fromUtf8(norv::files::fileDigest(
                   archive, norv::digest::DigestKind::Sha256, [this] { return _is_cancel(); })),
               sha256);
}

bool QueueBody::claimStage(NorvMissionStatus from, NorvMissionStatus working) {
    norv::atStageHandOver(norv::HandOverOf::Queue, working);
    stageWorking = working;
    return status.compare_exchange_strong(from, working);
}

void QueueBody::_test() {
    if (!claimStage(WAITING, TESTING)) return;
    const std::wstring archive = archivePath();
    bool signedArchive = false;
    {
        std::lock_guard guard(textLock);
        signedArchive = !signedArchiveSha256.empty();
    }
    std::error_code error;
    if (signedArchive && std::filesystem::exists(norv::files::nativePath(archive), error)) {
        // The publisher signed the archive itself: what the server answers
        // about the parts' sizes has no say over it.
        const bool signedOne = isSignedArchive(archive);
        if (_is_cancel()) return;  // a stop while hashing: the archive is judged next time
        if (signedOne) {
            clearParts(partFiles());
            NorvMissionStatus expected = TESTING;
            if (status.compare_exchange_strong(expected, COMBINED)) return;
        } else {
            removeFile(archive);
        }
    } else if (std::filesystem::exists(norv::files::nativePath(archive), error)) {
        const int64_t archiveSize = fileSize(archive);
        int64_t sum = 0;
        for (int i = 0; i < count(); ++i) {
            if (_is_cancel()) return;
            const double size = norv::transfer::remoteSize(
                norv::text::toUtf8(missions[static_cast<size_t>(i)]->getURL()),
                [this] { return _is_cancel(); });
            if (_is_cancel()) return;
            NorvEventParams params;
            params.type = QUEUE_TESTING;
            params.current = i;
            params.total = count();
            handle.Raise(params);
            if (size <= 0) {
                // The server cannot be asked right now; the archive may well be
                // complete, so it is kept for the user's next Start.
                raiseFail(NORV_ERROR_SIZE_CHECK_FAIL);
                return;
            }
            sum += static_cast<int64_t>(size);
        }
        if (archiveSize == sum) {
            // A run that ended after the join but before the parts were
            // cleared (killed, or stopped while clearing) left them; the
            // complete archive holds them, and nothing else would remove them.
            clearParts(partFiles());
            NorvMissionStatus expected = TESTING;
            if (status.compare_exchange_strong(expected, COMBINED)) return;
        } else {
            removeFile(archive);
        }
    }
    if (!takeChunkIndex()) return;
    NorvMissionStatus expected = TESTING;
    status.compare_exchange_strong(expected, TESTED);
}

bool QueueBody::takeChunkIndex() {
    ChunkIndexSource source;
    std::vector<int64_t> sizes;
    {
        std::lock_guard guard(textLock);
        if (chunkIndexSource.url.empty() || chunkIndexSource.taken) return true;
        source = chunkIndexSource;
        sizes = partSizes;
    }
    const auto taken = [this] {
        std::lock_guard guard(textLock);
        chunkIndexSource.taken = true;
        return true;
    };
    // An index that cannot be fetched (or is larger than it should be)
    // costs the download nothing but its checks as the bytes land: the
    // parts' own digests still decide.
    std::optional<std::string> bytes;
    if (source.size > 0 && source.size <= norv::chunks::kMaxChunkIndexBytes)
        bytes = norv::transfer::fetchBytes(norv::text::toUtf8(source.url), source.size,
                                           [this] { return _is_cancel(); });
    if (_is_cancel()) return false;
    if (!bytes) return taken();

    norv::chunks::DecodedIndex decoded =
        norv::chunks::decodeChunkIndex(*bytes, norv::text::toUtf8(source.sha256));
    // The chunks are placed in the parts by the parts' sizes: all of them
    // must be known and make up the archive the index cuts.
    int64_t sum = 0;
    bool everySize = !sizes.empty();
    for (const int64_t size : sizes) {
        everySize = everySize && size >= 0;
        sum += std::max<int64_t>(size, 0);
    }
    if (!decoded.index || !everySize || decoded.index->archiveSize != static_cast<uint64_t>(sum)) {
        // A signed reply vouches for its index: another one means the bytes
        // on the way are not the publisher's.
        if (source.vouched) {
            raiseFail(NORV_ERROR_CHUNK_INDEX);
            return false;
        }
        return taken();
    }
    uint64_t first = 0;
    for (size_t i = 0; i < missions.size(); ++i) {
        const auto size = static_cast<uint64_t>(sizes[i]);
        missions[i]->setChunks(std::make_shared<const std::vector<norv::chunks::Chunk>>(
            norv::chunks::chunksWithin(*decoded.index, first, size)));
        first += size;
    }
    if (!seedParts(*decoded.index, sizes)) return false;
    return taken();
}

bool QueueBody::seedParts(const norv::chunks::ChunkIndex& index, const std::vector<int64_t>& sizes) {
    std::wstring base;
    {
        std::lock_guard guard(textLock);
        base = baseArchive;
    }
    if (base.empty()) return true;
    const auto offsets = norv::chunks::chunkOffsetsOf(norv::text::toUtf8(base), index.parameters,
                                                      [this] { return _is_cancel(); });
    if (_is_cancel()) return false;
    uint64_t first = 0;
    for (size_t i = 0; i < missions.size(); ++i) {
        const auto size = static_cast<uint64_t>(sizes[i]);
        auto seed = std::make_shared<std::vector<norv::chunks::SeedChunk>>(
            norv::chunks::seedChunksOf(norv::chunks::chunksWithin(index, first, size), offsets));
        uint64_t held = 0;
        for (const auto& chunk : *seed) held += chunk.size;
        // Little in common (an archive compressed as a whole, another
        // product): a plain download costs less than a request a chunk.
        if (held * 10 < size) seed->clear();
        missions[i]->setSeed(base, std::move(seed));
        first += size;
    }
    return true;
}

void QueueBody::_download() {
    norv::atStageHandOver(norv::HandOverOf::Queue, DOWNLOADING);
    std::lock_guard guard(downloadLock);
    NorvMissionStatus expected = TESTED;
    const bool fresh = status.compare_exchange_strong(expected, DOWNLOADING);
    if (!fresh && expected != DOWNLOADING) return;
    downloading = true;
    for (const auto& mission : missions) {
        const NorvMissionStatus state = mission->getStatus();
        // A mission still ending an earlier cancel is started afresh too (its
        // old threads are joined first): skipping it would leave its part out.
        if (state == NONE || state == WAITING || state == CANCELED || state == CANCELING) {
            norv::atStageHandOver(norv::HandOverOf::NextPart, DOWNLOADING);
            mission->start();
            partUnderWay = mission.get();
            // A stop that came after the claim may have looked at the missions
            // before this one started; it must not keep running.
            if (status.load() != DOWNLOADING) mission->cancel();
            return;
        }
    }
    // A Start after a stop during the join: every part is still on disk and
    // no mission will report progress again to move the queue on.
    const bool allFinished =
        !missions.empty() && std::all_of(missions.begin(), missions.end(), [](const auto& mission) {
            return mission->getStatus() == FINISHED;
        });
    expected = DOWNLOADING;
    if (fresh && allFinished && status.compare_exchange_strong(expected, DOWNLOADED))
        downloading = false;
}

void QueueBody::_combine() {
    if (!claimStage(DOWNLOADED, COMBINING)) return;
    closeConnections();
    const std::wstring archive = archivePath();
    const std::vector<std::wstring> parts = partFiles();
    norv::files::joinParts(
        archive, parts, [this] { return _is_cancel(); },
        [this](int index, int total) { _combining(index, total); });
    // A stop during the join leaves the parts for the next Start; the half
    // archive goes, so that nothing takes it for whole.
    if (_is_cancel()) return removeFile(archive);

    int64_t sum = 0;
    for (const auto& part : parts) sum += fileSize(part);
    if (sum != fileSize(archive)) {
        removeFile(archive);
        raiseFail(NORV_ERROR_COMBINE_FAIL);
        return;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (_is_cancel()) return;  // the archive is whole: the next test stage clears the rest
        NorvEventParams params;
        params.type = QUEUE_CLEARING;
        params.current = static_cast<int64_t>(i);
        params.total = static_cast<int64_t>(parts.size());
        handle.Raise(params);
        removeFile(parts[i]);
    }
    clearParts(parts);
    // The new archive is whole from parts that passed every check: the
    // earlier version it was updated from has served.
    std::wstring base;
    {
        std::lock_guard guard(textLock);
        base = std::exchange(baseArchive, std::wstring());
    }
    if (!base.empty() && base != archive) removeFile(base);
    NorvMissionStatus expected = COMBINING;
    status.compare_exchange_strong(expected, COMBINED);
}

void QueueBody::_unzip() {
    if (!claimStage(COMBINED, UNZIPPING)) return;
    NorvEventParams starting;
    starting.type = QUEUE_UNZIPPING;
    starting.text = L"";
    handle.Raise(starting);

    const std::wstring archive = archivePath();
    const std::wstring target = unzipDir();
    unzipNotifications = 0;
    std::wstring extension = norv::files::extension(archive);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
    bool extracted = false;
    const auto stopped = [this] { return _is_cancel(); };
    const auto records = norv::records::currentQueueRecord();
    // Entries are recorded in bunches while the extraction runs.
    std::optional<norv::records::QueueRecord::EntryBatch> batch;
    if (records) batch.emplace(*records);
    if (extension == L"zip") {
        extracted = norv::archive::extractZip(archive, target, stopped, records.get());
    } else if (extension == L"rar") {
        extracted = records && norv::archive::extractRar(
                                   archive, target,
                                   [this](const std::wstring& entry, int64_t done, int64_t size) {
                                       _unraring(entry, done, size);
                                   },
                                   *records, stopped);
    }
    // Stopped: what was extracted stays (a zip is extracted again whole, a
    // rar goes on from its record); no failure to report.
    if (_is_cancel()) return;
    if (!extracted) {
        raiseFail(NORV_ERROR_UNZIP_FAIL);
        return;
    }
    NorvMissionStatus expected = UNZIPPING;
    status.compare_exchange_strong(expected, UNZIPPED);
}

void QueueBody::_combining(int index, int total) {
    NorvEventParams params;
    params.type = QUEUE_COMBINING;
    params.current = index;
    params.total = total;
    handle.Raise(params);
}

// Anything that moved the status on from the stage's working status (a stop,
// or a Start after it) ends the stage's work.
bool QueueBody::_is_cancel() const { return status.load() != stageWorking.load(); }

void QueueBody::_unraring(const std::wstring& entry, int64_t done, int64_t size) {
    if (++unzipNotifications < 25) return;
    unzipNotifications = 0;
    NorvEventParams params;
    params.type = QUEUE_UNZIPPING;
    params.percent =
        size > 0
            ? std::clamp(static_cast<double>(done) / static_cast<double>(size) * 100, 0.0, 100.0)
            : 0;
    params.current = done;
    params.total = size;
    params.text = entry.c_str();
    handle.Raise(params);
}

}  // namespace norv::queue
