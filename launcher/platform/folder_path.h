// What a folder path typed by the user means: the folder it names, and how Tab
// completes it. Paths are UTF-8 text. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The absolute, normalised path of an existing folder that `typed` names
// (relative paths start at the current folder); nothing when it names none.
std::optional<std::filesystem::path> resolveFolder(const std::string& typed);

// Completes the last piece of `typed` among the subfolders of the folder before
// it: to the longest prefix that all matches share, plus "/" when just one
// folder matches. Unchanged when nothing matches or the folder cannot be read.
std::string completeFolder(const std::string& typed);
