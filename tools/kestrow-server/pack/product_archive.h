// A product given as a zip or rar archive, which `pack` takes as it is.
#pragma once

#include <filesystem>

#include "pack/folder_zip.h"
#include "package/package_names.h"

namespace kestrow::server {

// True when the file starts as an archive of that kind does (a zip local or
// end header, a rar 4 or 5 marker).
bool hasArchiveSignature(const std::filesystem::path& file, ArchiveKind kind);

// Hands the file's bytes to the sink, block by block. Throws CommandError
// when the file cannot be read; what the sink throws passes through.
void copyArchive(const std::filesystem::path& file, const ByteSink& sink);

}  // namespace kestrow::server
