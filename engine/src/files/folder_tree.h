// Folder queries and changes shared by the queue, its record file and the
// missions. Paths are wide texts; a trailing "/" is allowed everywhere.
#pragma once

#include <string>

namespace norv::files {

// True when `path` names a folder (links followed). Any thread.
bool isFolder(const std::wstring& path);

// Creates the folder with every missing folder above it. True when the
// folder exists afterwards (at once when it already did); false when a
// component is a file, permission is lacking, or the path is longer than the
// system allows. Any thread.
bool createFolderTree(const std::wstring& path);

// Removes the folder with everything in it. A link inside is removed itself,
// never followed; a link given as `path` (with or without a trailing "/") is
// removed likewise, not what it points to. True when nothing remains at
// `path` afterwards (also when nothing was there); always false for "/".
// Any thread.
bool removeFolderTree(const std::wstring& path);

}  // namespace norv::files
