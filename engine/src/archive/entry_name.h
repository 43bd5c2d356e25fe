// Entry names and the archive's own file name as libarchive takes them on
// each system: narrow texts through the thread's (UTF-8) locale on Linux,
// UTF-16 through the _w calls on Windows, where the narrow calls would go
// through the ANSI code page and lose every character outside it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace norv::archive {

// The entry's path, hard link target and symbolic link target in UTF-8, as
// the archive names them; none when the entry has none (or, on Windows, when
// the name cannot be converted).
std::optional<std::string> entryPathOf(archive_entry* entry);
std::optional<std::string> entryHardlinkOf(archive_entry* entry);
std::optional<std::string> entrySymlinkOf(archive_entry* entry);

// "<root>/<name>" joined as text, with the system's separator: even an
// absolute name would stay below the root. `name` is UTF-8.
std::filesystem::path placeBelow(const std::filesystem::path& root, const std::string& name);

// Points the entry (or its hard link) at a place on the disk for the writer.
void setEntryPlace(archive_entry* entry, const std::filesystem::path& place);
void setEntryHardlinkPlace(archive_entry* entry, const std::filesystem::path& place);

// archive_read_open_filename for the system's path.
int openArchiveFile(::archive* reader, const std::filesystem::path& file, size_t block);

}  // namespace norv::archive
