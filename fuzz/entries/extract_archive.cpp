/*
 * A fuzz target that writes the input, minus its first byte, into a scratch folder as a zip or rar
 * archive, extracts it, then inspects what came out. The low bit of the first byte selects rar,
 * and rar extraction also loads the queue records named pkg from the scratch folder. Afterwards,
 * checkExtracted and a scan of the scratch folder abort on any set-ID bit, special file, link
 * resolving outside the output, or stray name beside the archive.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>

#include "archive/archive_extraction.h"
#include "fuzz_entries.h"
#include "records/queue_record.h"
#include "scratch/scratch_folder.h"
#include "text/utf8.h"

namespace kestrow::fuzz {

namespace {

namespace fs = std::filesystem;

bool isInside(const fs::path& path, const fs::path& folder) {
    const std::string& text = path.native();
    // Appending "/" before the prefix test means that "/tmp/pkg2" is not counted as inside
    // "/tmp/pkg".
    return text == folder.native() || text.rfind(folder.native() + "/", 0) == 0;
}

// Aborts when anything below the folder breaks the extraction's promises.
void checkExtracted(const fs::path& folder) {
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) return;  // nothing was extracted
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat status {};
        // lstat judges each link itself rather than the file it points to.
        if (::lstat(it->path().c_str(), &status) != 0) continue;
        if (status.st_mode & (S_ISUID | S_ISGID)) std::abort();
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
            std::abort();
        if (S_ISLNK(status.st_mode)) {
            std::error_code ignored;
            // The link's resolved place is compared against the canonical root, so both sides use
            // the same resolved prefix.
            if (!isInside(fs::weakly_canonical(it->path(), ignored), root)) std::abort();
        }
    }
}

}  // namespace

int extractArchive(const uint8_t* data, size_t size) {
    // At least one byte is needed, because the first byte only selects the format and the rest is
    // the archive.
    if (size < 1) return 0;
    const bool rar = (data[0] & 1) != 0;
    const fs::path scratch = scratchFolder("extraction");
    const fs::path archive = scratch / (rar ? "pkg.rar" : "pkg.zip");
    const fs::path folder = scratch / "pkg";
    std::error_code ignored;
    // Output left by an earlier run is cleared, so the checks see only this archive's results.
    fs::remove_all(folder, ignored);
    writeScratchFile(archive, data + 1, size - 1);

    const std::wstring wideArchive = norv::text::fromUtf8(archive.string());
    const std::wstring wideFolder = norv::text::fromUtf8(folder.string());
    if (rar) {
        norv::records::QueueRecord records;
        records.Load(norv::text::fromUtf8(scratch.string()), L"pkg");
        norv::archive::extractRar(wideArchive, wideFolder, {}, records);
    } else {
        norv::archive::extractZip(wideArchive, wideFolder);
    }

    checkExtracted(folder);
    // Nothing but the archive, its records and the folder beside it.
    const std::set<std::string> allowed = {"pkg.rar", "pkg.zip", "pkg.xml", "pkg"};
    // Any name other than these four aborts, for example a file that an entry wrote beside "pkg"
    // instead of inside it.
    for (const auto& item : fs::directory_iterator(scratch))
        if (!allowed.count(item.path().filename().string())) std::abort();
    fs::remove_all(folder, ignored);
    fs::remove(archive, ignored);
    return 0;
}

}  // namespace kestrow::fuzz
