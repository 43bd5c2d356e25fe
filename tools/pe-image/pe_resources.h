// The resources of a Windows program (icons, version, manifest): read from
// its resource directory, and written back as a new resource section so that
// a built program can be branded without linking it again.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "pe-image/pe_image.h"

namespace kestrow::pe {

// A resource type or name: a number, or a UTF-16 text when `text` is not empty.
struct ResourceId {
    uint16_t number = 0;
    std::u16string text;
    auto operator<=>(const ResourceId&) const = default;
};

enum ResourceType : uint16_t {
    kIconImage = 3,
    kIconGroup = 14,
    kVersionInfo = 16,
    kManifest = 24,
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::string data;
};

// Every resource of the image, in directory order. Throws PeError for a
// directory that points outside the image or loops.
std::vector<Resource> readResources(const PeImage& image);

// `current` with every resource of a type that `replacements` holds taken
// out and `replacements` put in: a program keeps its manifest when only its
// icon and version are replaced.
std::vector<Resource> replaceResourceTypes(std::vector<Resource> current,
                                           const std::vector<Resource>& replacements);

// The image's bytes with `resources` as its resource directory: a new
// section at the end of the image (the old one is left unused), the size,
// the check sum and the directory entry updated. An Authenticode signature
// is dropped (it would no longer match). Throws PeError when the headers
// have no room for one more section.
std::string withResources(const PeImage& image, const std::vector<Resource>& resources);

}  // namespace kestrow::pe
