// Temporary folders for the fuzz entries that need files: one per entry, so
// that what one entry leaves never meets another's checks when several run in
// one process; all below one folder made once per process and removed when
// the process ends normally.
#pragma once

#include <filesystem>
#include <string>

namespace kestrow::fuzz {

// "<the process's scratch folder>/<entry>", made when missing; aborts when
// that fails.
std::filesystem::path scratchFolder(const std::string& entry);

// Writes the bytes to the file, replacing it; aborts when that fails, since
// the input would then not be tested at all.
void writeScratchFile(const std::filesystem::path& file, const uint8_t* data, size_t size);

}  // namespace kestrow::fuzz
