// Where the running program lies: its data files (config.xml, uitexts.xml,
// the script package) sit next to the executable.
#pragma once

#include <filesystem>

namespace norv::api {

// The folder of the running executable; empty when the system does not tell.
// Any thread.
std::filesystem::path programFolder();

}  // namespace norv::api
