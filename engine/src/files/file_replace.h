// Replaces a file's whole content so that, whatever happens meanwhile (a
// crash, a full disk), the file holds either its old or its new content.
#pragma once

#include <filesystem>
#include <string_view>

namespace norv::files {

// Writes the content to a temporary file in the same folder, flushes it to
// the disk and renames it over `file`. An existing file keeps its permission
// bits. Returns false when any step fails; `file` is then untouched and the
// temporary file removed. Any thread; two writers of one file race, and the
// last rename wins.
bool replaceFileContent(const std::filesystem::path& file, std::string_view content);

// Removes the temporary files of `file` that replaceFileContent left when
// its process was killed in the middle of a write: those whose writer process
// no longer runs. Failures are ignored. Any thread.
void removeAbandonedTemporaries(const std::filesystem::path& file);

}  // namespace norv::files
