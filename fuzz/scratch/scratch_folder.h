// A temporary folder for the fuzz entries that need files, made once per
// process and removed when the process ends normally.
#pragma once

#include <filesystem>

namespace kestrow::fuzz {

const std::filesystem::path& scratchFolder();

// Writes the bytes to the file, replacing it; aborts when that fails, since
// the input would then not be tested at all.
void writeScratchFile(const std::filesystem::path& file, const uint8_t* data, size_t size);

}  // namespace kestrow::fuzz
