#include "archive/entry_name.h"
#include "files/native_path.h"
#include "text/utf8.h"

namespace norv::archive {

namespace {

std::optional<std::string> textOf(const wchar_t* name) {
    if (!name) return std::nullopt;
    return text::toUtf8(name);
}

}  // namespace

std::optional<std::string> entryPathOf(archive_entry* entry) {
    return textOf(archive_entry_pathname_w(entry));
}

std::optional<std::string> entryHardlinkOf(archive_entry* entry) {
    // A hard link is told by its target's presence; the narrow call says so
    // without converting anything.
    if (!archive_entry_hardlink(entry) && !archive_entry_hardlink_w(entry)) return std::nullopt;
    return textOf(archive_entry_hardlink_w(entry)).value_or(std::string());
}

std::optional<std::string> entrySymlinkOf(archive_entry* entry) {
    return textOf(archive_entry_symlink_w(entry));
}

// The plain form, without "\\?\": libarchive's writer makes long names
// reachable itself.
std::filesystem::path placeBelow(const std::filesystem::path& root, const std::string& name) {
    std::wstring place = files::widePath(root) + L"\\" + text::fromUtf8(name);
    for (wchar_t& c : place)
        if (c == L'/') c = L'\\';
    return place;
}

void setEntryPlace(archive_entry* entry, const std::filesystem::path& place) {
    archive_entry_copy_pathname_w(entry, place.c_str());
}

void setEntryHardlinkPlace(archive_entry* entry, const std::filesystem::path& place) {
    archive_entry_copy_hardlink_w(entry, place.c_str());
}

int openArchiveFile(::archive* reader, const std::filesystem::path& file, size_t block) {
    return archive_read_open_filename_w(reader, file.c_str(), block);
}

}  // namespace norv::archive
