// Windows programs that stand in for kestrow.exe and norv-fetch.exe in the
// packaging tests, compiled by the tests with MinGW-w64: a chain of DLLs to
// walk, a DLL nothing imports, and a kestrow.exe that prints its own version
// resource and whether its icon loads, as Windows reads them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace windowspackage {

struct StandInPrograms {
    // kestrow.exe (imports libstand_a.dll), norv-fetch.exe (imports
    // libstand_c.dll), libstand_a.dll (imports libstand_b.dll), libextra.dll
    // (imported by nothing).
    std::filesystem::path programs;
    // libstand_b.dll and libstand_c.dll: found only when this folder is searched.
    std::filesystem::path dlls;
    // The manifest resource kestrow.exe was linked with.
    std::string manifest;
};

// The programs, compiled once per test program into a folder that lives as
// long as it; nothing when MinGW-w64's compiler or windres is missing (the
// reason is in `why`). Throws std::runtime_error when a compile fails.
std::optional<StandInPrograms> standInPrograms(std::string& why);

// A runtime template for `bundle --windows` in `folder`: the stand-ins with
// their DLLs together, plus uitexts.xml and the default skin from data/.
void makeWindowsRuntime(const StandInPrograms& programs, const std::filesystem::path& folder);

}  // namespace windowspackage
