// A folder made to run on a machine with none of its programs' libraries
// installed: the copies it carries of every library beyond the machine's own
// (bundled_libraries.h), with Qt's platform plugins when they use Qt, each
// finding the others through a RPATH relative to itself ($ORIGIN).
#pragma once

#include <filesystem>
#include <vector>

namespace kestrow::server {

struct CarriedLibraryPlaces {
    std::filesystem::path libraries;  // where the libraries go
    std::filesystem::path plugins;    // where Qt's plugins go, by their kind
};

// Copies the libraries that `objects` (and the plugins) need, as the machine
// resolves them for the objects where they lie, into places.libraries, each
// with the RPATH "$ORIGIN", and Qt's platform plugins into places.plugins
// with a RPATH that reaches the libraries. Libraries that lie below
// `ownFolder` (the objects' own folder) are left out: the caller copies that
// folder itself, and sets the RPATHs of its copies of the objects. Returns whether plugins were
// copied (the program then needs a qt.conf that names their folder). Throws CommandError.
bool carryLibraries(const std::vector<std::filesystem::path>& objects,
                    const std::filesystem::path& ownFolder, const CarriedLibraryPlaces& places);

// Sets the library search path of an ELF file as a DT_RPATH (patchelf
// --force-rpath), replacing a DT_RUNPATH: the loader searches a DT_RUNPATH
// only after LD_LIBRARY_PATH, so a library path in the user's environment
// would load other copies in place of the carried ones. Throws CommandError.
void setRpath(const std::filesystem::path& object, const std::string& searchPath);

}  // namespace kestrow::server
