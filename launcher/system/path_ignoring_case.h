// Finding a file or folder whose path was written with other letter case, as
// the file systems of the launcher's original platform allow: "xar" and "XAR"
// name the same folder. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

// True when both names are equal after Unicode's simple lower-case mapping
// ("É" matches "é"). Names are UTF-8.
bool namesEqualIgnoringCase(std::string_view a, std::string_view b);

// The path of what `path` names when letter case is ignored, piece by piece:
// a piece that exists as written is kept, else the first entry of its folder
// (in name order) that equals it ignoring case. From the first piece that
// matches nothing, the rest is kept as written. A path that exists as written
// comes back unchanged.
std::filesystem::path resolvePathIgnoringCase(const std::filesystem::path& path);
