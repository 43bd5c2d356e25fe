// The compiled resource file (.res) that windres writes from a resource
// script: the icon and version resources a bundle puts into a program.
#pragma once

#include <filesystem>
#include <vector>

#include "pe-image/pe_resources.h"

namespace kestrow::pe {

// The resources of the file, without the empty entry that opens every .res.
// Throws PeError for a file that is no .res or ends inside an entry.
std::vector<Resource> readResourceFile(const std::filesystem::path& file);

}  // namespace kestrow::pe
