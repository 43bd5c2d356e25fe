#include "archive/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "archive/entry_name.h"
#include "archive/entry_path.h"
#include "archive/unpack_budget.h"
#include "files/file_size.h"
#include "files/folder_tree.h"
#include "files/native_path.h"
#include "files/path_separator.h"
#include "norvcore/norv_api.h"
#include "text/utf8.h"
#include "text/utf8_locale.h"

namespace norv::archive {

namespace {

// Entry paths reach libarchive already joined to the (absolute, link-free)
// target folder, after the checks of entry_path.h refused absolute paths and
// ".." components. libarchive checks again what still applies to a joined
// path: no ".." anywhere, and no writing through a link that an earlier entry
// created. Its check for absolute paths cannot apply to joined paths.
constexpr int kDiskOptions =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
constexpr size_t kReadBlock = 65536;

struct ReaderFree {
    void operator()(::archive* reader) const { archive_read_free(reader); }
};
struct WriterFree {
    void operator()(::archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<::archive, ReaderFree>;
using Writer = std::unique_ptr<::archive, WriterFree>;

enum class Format { Zip, Rar };

// What rar extraction adds to the plain loop; absent for zip.
struct ResumeRules {
    const RarProgress& progress;
    EntryRecord& records;
};

enum class Outcome { Written, Skipped, Failed, ArchiveUnreadable, OverBudget, Stopped };

class Extraction {
  public:
    Extraction(const std::wstring& folder, std::filesystem::path root, const ResumeRules* rules,
               EntryRecord* written, UnpackBudget budget, const StopCheck& stopped)
        : folder(folder),
          root(std::move(root)),
          rules(rules),
          written(written),
          budget(budget),
          stopped(stopped) {
        while (this->folder.size() > 1 && files::isPathSeparator(this->folder.back()))
            this->folder.pop_back();
    }

    bool run(::archive* reader) {
        Writer disk(archive_write_disk_new());
        if (!disk || archive_write_disk_set_options(disk.get(), kDiskOptions) != ARCHIVE_OK)
            return false;
        const bool allWritten = extractAll(reader, disk.get());
        // The writer finishes the entry it still holds when it closes, and
        // pads a file cut short to its claimed size: the files of broken
        // entries can only go after that, so that none stays looking whole.
        disk.reset();
        for (const std::filesystem::path& file : abandoned) {
            std::error_code error;
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
                std::filesystem::remove(file, error);
        }
        return allWritten;
    }

  private:
    bool extractAll(::archive* reader, ::archive* disk) {
        bool allWritten = true;
        for (;;) {
            if (isStopped()) return false;
            archive_entry* entry = nullptr;
            const int header = archive_read_next_header(reader, &entry);
            if (header == ARCHIVE_EOF) return allWritten;
            // A header that cannot be read leaves no safe place to go on from.
            if (header < ARCHIVE_WARN) return false;
            const Outcome outcome = extractEntry(reader, disk, entry);
            // A bomb, or a stop, ends everything at once.
            if (outcome == Outcome::ArchiveUnreadable || outcome == Outcome::OverBudget ||
                outcome == Outcome::Stopped)
                return false;
            if (outcome == Outcome::Failed) allWritten = false;
        }
    }

    bool isStopped() const { return stopped && stopped(); }

    std::filesystem::path below(const std::string& name) const { return placeBelow(root, name); }

    // Checks the entry and points it at its place below the root. False when
    // the entry must not be written at all.
    bool placeEntry(archive_entry* entry, std::string& name) const {
        const std::optional<std::string> rawName = entryPathOf(entry);
        if (!rawName) return false;
        name = containedEntryPath(*rawName);
        if (name.empty()) return false;
        if (archive_entry_is_data_encrypted(entry) || archive_entry_is_metadata_encrypted(entry))
            return false;

        if (const std::optional<std::string> hardlink = entryHardlinkOf(entry)) {
            const std::string linked = containedEntryPath(*hardlink);
            if (linked.empty()) return false;
            setEntryHardlinkPlace(entry, below(linked));
        } else {
            switch (archive_entry_filetype(entry)) {
                case AE_IFREG:
                case AE_IFDIR:
                    break;
                case AE_IFLNK: {
                    const std::optional<std::string> target = entrySymlinkOf(entry);
                    if (!target || !isContainedLinkTarget(*target)) return false;
                    break;
                }
                default:  // devices, pipes and sockets have no place in a package
                    return false;
            }
        }
        setEntryPlace(entry, below(name));
        return true;
    }

    // What is at an entry's place already: whether anything is, and the size
    // of the regular file there (0 for anything else), which the entry replaces.
    struct AtPlace {
        bool exists = false;
        int64_t fileSize = 0;
    };
    AtPlace atPlace(const std::string& name) const {
        std::error_code error;
        const std::filesystem::path place = below(name);
        const std::filesystem::file_status status = std::filesystem::symlink_status(place, error);
        if (error || !std::filesystem::exists(status)) return {};
        if (!std::filesystem::is_regular_file(status)) return {true, 0};
        const auto size = std::filesystem::file_size(place, error);
        return {true, error ? 0 : static_cast<int64_t>(size)};
    }

    bool skipsExisting(archive_entry* entry, const AtPlace& place,
                       const std::wstring& target) const {
        if (!rules || !place.exists) return false;
        const int64_t size = archive_entry_size(entry);
        return size == 0 || (size > 0 && rules->records.IsEntryExtracted(target));
    }

    Outcome extractEntry(::archive* reader, ::archive* disk, archive_entry* entry) {
        // The target folder itself: it is there already.
        const std::optional<std::string> rawName = entryPathOf(entry);
        if (rawName && archive_entry_filetype(entry) == AE_IFDIR && namesTheFolderItself(*rawName))
            return Outcome::Skipped;
        std::string name;
        if (!placeEntry(entry, name)) return Outcome::Failed;
        std::wstring wideName = text::fromUtf8(name);
        std::replace(wideName.begin(), wideName.end(), L'/', files::kPathSeparator);
        const std::wstring target = folder + files::kPathSeparator + wideName;
        // The skipped entry's data is passed over by the next header read.
        const AtPlace place = atPlace(name);
        if (skipsExisting(entry, place, target)) return Outcome::Skipped;

        const int64_t size = archive_entry_size(entry);
        // The claimed size is taken before anything is written, data beyond
        // it as it arrives.
        const int64_t claimed = archive_entry_size_is_set(entry) ? std::max<int64_t>(size, 0) : 0;
        int64_t replaced = place.fileSize;
        if (!budget.take(claimed, replaced)) return Outcome::OverBudget;
        if (archive_write_header(disk, entry) < ARCHIVE_WARN) return Outcome::Failed;
        const std::filesystem::path file = below(name);
        // From here on a failure leaves a file that must not stay.
        auto broken = [this, &file](Outcome outcome) {
            abandoned.insert(file);
            return outcome;
        };
        int64_t counted = claimed;
        int64_t done = 0;
        for (;;) {
            if (isStopped()) return broken(Outcome::Stopped);
            const void* data = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader, &data, &length, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read == ARCHIVE_FATAL) return broken(Outcome::ArchiveUnreadable);
            // A warning on data means damaged bytes (a zip entry's CRC).
            if (read != ARCHIVE_OK) return broken(Outcome::Failed);
            done += static_cast<int64_t>(length);
            if (done > counted) {
                if (!budget.take(done - counted, replaced)) return broken(Outcome::OverBudget);
                counted = done;
            }
            // The writer takes no more than the entry claims; a warning here
            // means the entry held more than it claimed.
            if (archive_write_data_block(disk, data, length, offset) != ARCHIVE_OK)
                return broken(Outcome::Failed);
            if (rules && rules->progress) rules->progress(wideName, done, size);
        }
        if (archive_write_finish_entry(disk) < ARCHIVE_WARN) return broken(Outcome::Failed);
        abandoned.erase(file);  // a later entry of the same path came out whole
        if (written) written->RecordEntryExtracted(target);
        return Outcome::Written;
    }

    std::wstring folder;
    const std::filesystem::path root;
    const ResumeRules* rules;
    EntryRecord* written;  // told of every entry written; may be null
    UnpackBudget budget;
    const StopCheck& stopped;
    std::set<std::filesystem::path> abandoned;  // files of entries that broke off
};

bool extract(const std::wstring& archivePath, const std::wstring& folder, Format format,
             const ResumeRules* rules, EntryRecord* written, const StopCheck& stopped) {
    // On Linux libarchive converts entry names through the thread's locale,
    // which must know UTF-8 (the encoding of file names there) for names
    // beyond ASCII.
    const text::ScopedUtf8ThreadLocale utf8Names;
    if (!files::createFolderTree(folder)) return false;
    // Links in the folder's own path are resolved once here, so that the
    // link check on entry paths only ever meets links the archive made.
    std::error_code error;
    std::filesystem::path root = std::filesystem::canonical(files::nativePath(folder), error);
    if (error) return false;

    const Reader reader(archive_read_new());
    if (!reader) return false;
    if (format == Format::Zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_rar(reader.get());
        archive_read_support_format_rar5(reader.get());
    }
    if (openArchiveFile(reader.get(), files::nativePath(archivePath), kReadBlock) != ARCHIVE_OK)
        return false;
    const UnpackBudget budget(files::fileSize(archivePath), NorvAPI::DiskSpace(folder));
    return Extraction(folder, std::move(root), rules, written, budget, stopped).run(reader.get());
}

}  // namespace

bool extractZip(const std::wstring& archivePath, const std::wstring& folder,
                const StopCheck& stopped, EntryRecord* written) {
    return extract(archivePath, folder, Format::Zip, nullptr, written, stopped);
}

bool extractRar(const std::wstring& archivePath, const std::wstring& folder,
                const RarProgress& progress, EntryRecord& records, const StopCheck& stopped) {
    const ResumeRules rules{progress, records};
    return extract(archivePath, folder, Format::Rar, &rules, &records, stopped);
}

}  // namespace norv::archive
