// The branded launcher's program folder, made from the launcher runtime
// template (/usr/lib/kestrow, or a build's bin/) and the publisher's files.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace kestrow::server {

// The runtime's programs and libraries of its own (the ELF files of a
// program folder), by name.
inline constexpr std::array<const char*, 3> kRuntimeObjects = {"kestrow", "libnorvcore.so",
                                                               "libkestrow-desktop.so"};

struct BrandingSources {
    std::filesystem::path runtime;  // the template folder
    std::filesystem::path config;   // the publisher's config.xml
    std::filesystem::path skin;     // a window package folder; empty: the template's
    std::filesystem::path icon;     // a PNG; empty: the template's icon.png
};

// Throws CommandError when the runtime lacks a file a launcher needs, or the
// skin is missing or has no layout/layout.xml.
void checkBrandingSources(const BrandingSources& sources);

// Throws CommandError when the skin is missing or has no layout/layout.xml.
void checkSkin(const BrandingSources& sources);

// The icon that the branded launcher shows: the given one or the template's.
std::filesystem::path iconOf(const BrandingSources& sources);

// Fills the empty folder `folder`: kestrow, libnorvcore.so, the desktop
// module libkestrow-desktop.so, uitexts.xml, icon.png, config.xml (the
// publisher's, named `id`) and the skin as xar/Kestrow. Throws CommandError when a copy fails.
void makeBrandedProgramFolder(const BrandingSources& sources, const std::string& id,
                              const std::filesystem::path& folder);

// Copies the runtime's file `name` (a path below the template) into the same
// place below `folder`. Throws CommandError when the copy fails.
void copyRuntimeFile(const BrandingSources& sources, const std::filesystem::path& name,
                     const std::filesystem::path& folder);

// The publisher's part of a program folder, for every system: icon.png,
// config.xml (named `id`) and the skin as xar/Kestrow. Throws CommandError.
void copyPublisherFiles(const BrandingSources& sources, const std::string& id,
                        const std::filesystem::path& folder);

}  // namespace kestrow::server
