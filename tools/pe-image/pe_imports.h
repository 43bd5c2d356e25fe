// The DLLs a Windows program or DLL imports, read from its import directory.
#pragma once

#include <string>
#include <vector>

#include "pe-image/pe_image.h"

namespace kestrow::pe {

// The DLL names of the import directory, as the image spells them, in its
// order. Delay-loaded DLLs are not listed. Throws PeError for a damaged table.
std::vector<std::string> importedDlls(const PeImage& image);

}  // namespace kestrow::pe
