// The fuzz targets of the launcher's loaders of its data files (linked to the
// launcher library).
#pragma once

#include "named_entry.h"

namespace kestrow::fuzz {

// The settings file: the input read as config.xml, the download folder's
// default on a scratch drive. A file that does not load changes nothing but
// the shutdown flag; a loaded one names an existing download folder or the
// default one; the drive probe leaves nothing behind.
int readSettingsFile(const uint8_t* data, size_t size);
// The text catalogue: a known catalogue loaded, then the input as
// uitexts.xml. A failed load shows exactly its one fixed message and forgets
// the known texts; a load that works shows nothing.
int loadTextCatalogue(const uint8_t* data, size_t size);

inline constexpr NamedEntry kLauncherEntries[] = {
    {"settings", readSettingsFile},
    {"catalogue", loadTextCatalogue},
};

}  // namespace kestrow::fuzz
