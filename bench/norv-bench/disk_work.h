// The engine's disk work on its own: joining part files and checking the
// archive's MD5, and extracting a zip or rar archive, exactly as the queue's
// join and extraction stages call them.
#pragma once

#include <string>
#include <vector>

namespace norvbench {

// Joins `parts` into `archive` and prints the archive's MD5 (32 hex digits).
// False when the archive is shorter than the parts together or cannot be read.
bool joinAndDigest(const std::string& archive, const std::vector<std::string>& parts);

// Extracts `archive` into `folder` by its extension (zip or rar); for rar with
// a record store in `folder`'s parent, as the queue does.
bool extractArchive(const std::string& archive, const std::string& folder);

// Writes a RAR 4 archive holding `files` as stored entries named by their file
// names (the benchmark's input, since no rar writer is at hand).
bool makeStoredRar(const std::string& archive, const std::vector<std::string>& files);

}  // namespace norvbench
