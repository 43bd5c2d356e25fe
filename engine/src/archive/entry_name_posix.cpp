/*
 * Implements the POSIX side of entry_name.h: libarchive's narrow names are taken as they are, with
 * no conversion, and paths reach libarchive as their native narrow strings.
 */
#include "archive/entry_name.h"

namespace norv::archive {

namespace {

std::optional<std::string> textOf(const char* name) {
    // A null name becomes no value, so a missing hard link target marks an entry that is no hard
    // link.
    if (!name) return std::nullopt;
    return std::string(name);
}

}  // namespace

// Names are UTF-8 here: the extracting thread runs under a UTF-8 locale.
std::optional<std::string> entryPathOf(archive_entry* entry) {
    return textOf(archive_entry_pathname(entry));
}

std::optional<std::string> entryHardlinkOf(archive_entry* entry) {
    return textOf(archive_entry_hardlink(entry));
}

std::optional<std::string> entrySymlinkOf(archive_entry* entry) {
    return textOf(archive_entry_symlink(entry));
}

std::filesystem::path placeBelow(const std::filesystem::path& root, const std::string& name) {
    // Joined as text, not with operator/, which would drop the root for an absolute name: root
    // "/tmp/p" with "/x" gives "/tmp/p//x".
    return root.native() + "/" + name;
}

void setEntryPlace(archive_entry* entry, const std::filesystem::path& place) {
    archive_entry_set_pathname(entry, place.c_str());
}

void setEntryHardlinkPlace(archive_entry* entry, const std::filesystem::path& place) {
    archive_entry_set_hardlink(entry, place.c_str());
}

int openArchiveFile(::archive* reader, const std::filesystem::path& file, size_t block) {
    return archive_read_open_filename(reader, file.c_str(), block);
}

}  // namespace norv::archive
