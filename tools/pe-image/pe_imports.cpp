#include "pe-image/pe_imports.h"

namespace kestrow::pe {

namespace {

// IMAGE_IMPORT_DESCRIPTOR: five 32-bit words; the DLL's name RVA is the fourth.
constexpr size_t kDescriptorSize = 20;
constexpr size_t kNameField = 12;

}  // namespace

std::vector<std::string> importedDlls(const PeImage& image) {
    std::vector<std::string> names;
    const DataDirectory imports = image.directory(kImportDirectory);
    if (imports.address == 0) return names;
    for (uint32_t rva = imports.address;; rva += kDescriptorSize) {
        const size_t at = image.offsetOf(rva, kDescriptorSize);
        const uint32_t name = image.u32(at + kNameField);
        if (name == 0) break;  // the all-zero descriptor ends the table
        names.push_back(image.textAt(name));
    }
    return names;
}

}  // namespace kestrow::pe
