/*
 * Runs the engine's disk work outside the queue. joinAndDigest sums the part sizes, joins the
 * parts into the archive and prints its MD5. extractArchive picks the zip or rar extractor by the
 * archive's extension after replacing the queue record for the target folder. makeStoredRar reads
 * each input file into an entry named by its file name and writes them all as one stored RAR.
 * Paths are widened with wideOf before they reach the engine's file functions, and each function
 * reports its outcome as a bool.
 */
#include "disk_work.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "archive/archive_extraction.h"
#include "files/file_md5.h"
#include "files/file_size.h"
#include "files/part_join.h"
#include "files/path_extension.h"
#include "records/queue_record.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "wide_text.h"

namespace norvbench {

using norvfetch::wideOf;

bool joinAndDigest(const std::string& archive, const std::vector<std::string>& parts) {
    std::vector<std::wstring> wideParts;
    int64_t total = 0;
    for (const std::string& part : parts) {
        wideParts.push_back(wideOf(part));
        // The expected size is summed before the join, so a join that writes too few or too many
        // bytes shows up as a size mismatch below.
        total += norv::files::fileSize(wideParts.back());
    }
    const std::wstring target = wideOf(archive);
    norv::files::joinParts(target, wideParts, {}, {});
    // Only an exact match goes on to the digest; for example, parts of 100 and 50 bytes need an
    // archive of exactly 150 bytes.
    if (norv::files::fileSize(target) != total) return false;
    const std::string digest = norv::files::fileMd5(target);
    // An empty digest counts as failure, and nothing is printed for it.
    if (digest.empty()) return false;
    std::printf("%s\n", digest.c_str());
    return true;
}

bool extractArchive(const std::string& archive, const std::string& folder) {
    const std::wstring source = wideOf(archive);
    const std::wstring target = wideOf(folder);
    const std::wstring kind = norv::files::extension(source);
    // Any extension other than these two returns false before the record store is touched.
    if (kind != L"zip" && kind != L"rar") return false;
    const std::filesystem::path place(folder);
    // The record is keyed by the folder's parent and its last component; for example, folder
    // "out/pkg" gives parent "out" and name "pkg".
    const auto records = norv::records::replaceQueueRecord(wideOf(place.parent_path().string()),
                                                           wideOf(place.filename().string()));
    int64_t notifications = 0;
    // The batch lives until the function returns, so it spans whichever extraction runs.
    const norv::records::QueueRecord::EntryBatch batch(*records);  // as the queue records
    // Zip takes the records by pointer and no progress callback; rar takes them by reference with
    // a callback that only counts its calls.
    if (kind == L"zip") return norv::archive::extractZip(source, target, {}, records.get());
    return norv::archive::extractRar(
        source, target,
        [&notifications](const std::wstring&, int64_t, int64_t) { ++notifications; }, *records);
}

bool makeStoredRar(const std::string& archive, const std::vector<std::string>& files) {
    std::vector<testsupport::ArchiveEntry> entries;
    for (const std::string& file : files)
        entries.push_back(testsupport::fileEntry(std::filesystem::path(file).filename().string(),
                                                 testsupport::readFile(file)));
    // A writer exception is printed to stderr and turned into false.
    try {
        testsupport::writeStoredRar(archive, entries);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return false;
    }
    return true;
}

}  // namespace norvbench
