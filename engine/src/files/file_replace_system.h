// What replaceFileContent needs of the system, one file per system; the
// names of the temporary files and their clean-up are shared
// (file_replace.cpp).
#pragma once

#include <cstdint>
#include <filesystem>

namespace norv::files {

// "<file>.tmp-<this process's id>-<n>".
std::filesystem::path temporaryName(const std::filesystem::path& file, unsigned n);

// Whether the process with that id may still run: true unless the system
// says that no such process exists.
bool processMayRun(int64_t processId);

int64_t ownProcessId();

}  // namespace norv::files
