// Where the running program lies: its data files (config.xml, uitexts.xml,
// the script package) sit next to the executable.
#pragma once

#include <filesystem>

namespace norv::support {

// The folder of the running executable; empty when the system does not tell.
// Any thread.
std::filesystem::path ProgramFolder();

}  // namespace norv::support
