// The shared libraries a self-contained program folder carries: every one
// its programs need, as this machine resolves them, except those that belong
// to the machine it will run on (the C library and its loader, the X client
// libraries and GL, which must match the machine's display and drivers).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrow::server {

// True for a library (by its file name) that the machine provides and a
// bundle must not carry.
bool isMachineLibrary(const std::string& fileName);

// The libraries that `objects` need, directly or through other such
// libraries (as ldd resolves them here), other than machine libraries, what
// only machine libraries need, and those that lie in `ownFolder`; without
// repeats. Throws CommandError when ldd or patchelf fails or a library is not
// found.
std::vector<std::filesystem::path> librariesToBundle(
    const std::vector<std::filesystem::path>& objects, const std::filesystem::path& ownFolder);

}  // namespace kestrow::server
