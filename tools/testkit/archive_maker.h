// Archives made by the tests themselves: zip through libarchive's writer, and
// RAR 4 archives with stored (uncompressed) entries through a small writer of
// that format (marker block, archive header, file headers with CRCs, end
// block), so that rar extraction runs on real archive bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ArchiveEntry {
    enum class Kind { File, Folder, Link, HardLink };
    Kind kind = Kind::File;
    // The path inside the archive, UTF-8, written exactly as given ("/abs",
    // "../up" included, for archives that must be refused).
    std::string name;
    // A file's bytes, or a link's target (for a hard link, the path of an
    // entry as the archive names it).
    std::string content;
    // That many zero bytes follow `content`. A rar archive holds them as a
    // hole, so entries of several GiB cost no disk space; a zip archive
    // deflates them, as a zip bomb does.
    uint64_t zeroTail = 0;
    // rar: the entry is flagged as password-protected (its bytes stay plain);
    // zip: every entry of the archive is encrypted with ZipCrypto, under a
    // password the extraction does not know, when one is flagged.
    bool encrypted = false;
    // A file's Unix permission bits (set-user-ID and the like included); 0
    // for the default 0644. programEntry sets 0755.
    uint32_t mode = 0;
};

ArchiveEntry fileEntry(std::string name, std::string content);
ArchiveEntry programEntry(std::string name, std::string content);
ArchiveEntry folderEntry(std::string name);
ArchiveEntry linkEntry(std::string name, std::string target);
// RAR 5 only: zip and RAR 4 cannot hold hard links.
ArchiveEntry hardLinkEntry(std::string name, std::string target);

// Both throw std::runtime_error when the archive cannot be written.
void writeZip(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);
// Names with characters beyond ASCII are stored in RAR's Unicode name form.
void writeStoredRar(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);
// RAR 5 with stored entries: files, folders, symbolic and hard links (file
// redirection records) and Unix modes; `encrypted` is not written.
void writeStoredRar5(const std::filesystem::path& archive,
                     const std::vector<ArchiveEntry>& entries);

}  // namespace testsupport
