// The packages that `serve` offers: one folder per product below the
// packages folder, named after the product id, holding package.json and the
// part files it lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "package/package_description.h"

namespace kestrow::server {

struct ServedPackage {
    PackageDescription description;
    std::filesystem::path folder;

    // The part of that file name; null when the package has none.
    const PackagePart* findPart(std::string_view file) const;
    // The size of the package's file of that name that is served: a part,
    // or the chunk index; none for any other name.
    std::optional<uint64_t> servedFileSize(std::string_view file) const;
};

// Read once and then only read: any thread may use it.
class PackageCatalog {
  public:
    // Reads every folder below `packagesFolder` but hidden ones (names
    // starting with "."); files there are ignored. Throws CommandError when the
    // folder cannot be read or holds no package, or for the first package
    // folder without a valid package.json, whose pid differs from the folder's
    // name, or whose part files (or chunk index) are missing or differ in
    // size from the description.
    static PackageCatalog load(const std::filesystem::path& packagesFolder);

    // The package of the product id; null when there is none.
    const ServedPackage* find(std::string_view pid) const;

    // By product id.
    const std::map<std::string, ServedPackage, std::less<>>& packages() const { return byPid; }

  private:
    std::map<std::string, ServedPackage, std::less<>> byPid;
};

}  // namespace kestrow::server
