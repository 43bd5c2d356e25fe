// The DLLs a Windows program must carry beside it: everything it imports,
// directly or through another carried DLL, that Windows does not provide.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrow::pe {

// True for a DLL that every Windows 10 installation has (kernel32.dll,
// ws2_32.dll, the api-ms-win-* sets, ...); the name's case does not matter.
bool isWindowsDll(const std::string& name);

// Walks the imports of `programs` and of every DLL found for them, and
// returns the DLLs to carry, by their lowercase names, with the file each
// was found as: the first of `folders` that holds a file of that name (in
// any case). Throws PeError when a program or DLL cannot be read, or
// imports a DLL that is neither Windows' own nor in any folder.
std::map<std::string, std::filesystem::path> carriedDlls(
    const std::vector<std::filesystem::path>& programs,
    const std::vector<std::filesystem::path>& folders);

}  // namespace kestrow::pe
