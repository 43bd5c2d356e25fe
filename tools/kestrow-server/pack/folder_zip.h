// Makes the zip archive of a product folder through libarchive, handing the
// archive's bytes to a sink as they are made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "pack/product_folder.h"

namespace kestrow::server {

using ByteSink = std::function<void(const char* data, size_t size)>;

// Writes a zip archive of `entries` (listed from `folder`) to the sink:
// files deflated with their permission bits (an executable setup.exe stays
// executable) and modification times, folders, and links as links. Names are
// stored as UTF-8. Throws CommandError when a file cannot be read or the
// archive cannot be made; what the sink throws passes through.
void writeFolderZip(const std::filesystem::path& folder, const std::vector<ProductEntry>& entries,
                    const ByteSink& sink);

// Writes the zip archive of everything below `folder` into the file
// `archive`. Throws CommandError.
void writeFolderZipFile(const std::filesystem::path& folder, const std::filesystem::path& archive);

}  // namespace kestrow::server
