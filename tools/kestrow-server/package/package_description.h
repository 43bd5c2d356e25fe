// A package as `pack` writes it and `serve` offers it: the product id, the
// archive name, the product name and the archive's parts in order, each with
// its MD5 and size. Kept in the package folder as package.json:
//   {"pid":"7","fname":"pkg.zip","pname":"Demo",
//    "parts":[{"file":"pkg.zip.part1","md5":"<32 hex>","size":123},...]}
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrow::server {

class JsonWriter;

struct PackagePart {
    std::string file;  // the part's file name in the package folder
    std::string md5;   // 32 lowercase hexadecimal digits
    uint64_t size = 0;
};

struct PackageDescription {
    std::string pid;    // product id
    std::string fname;  // archive name, e.g. "pkg.zip"
    std::string pname;  // product name, UTF-8
    std::vector<PackagePart> parts;

    uint64_t archiveSize() const;
};

// Begins a JSON object with the members "pid", "fname" and "pname", which
// package.json and the package reply share.
JsonWriter& beginPackageObject(JsonWriter& json, const PackageDescription& description);

// The package.json text of the description (one line and a line feed).
std::string descriptionJson(const PackageDescription& description);

// Reads "<folder>/package.json" and checks it: a pid and archive name that
// are plain names, a zip or rar archive, at least one part, every part with a
// plain file name, an MD5 of 32 lowercase hexadecimal digits and a size above
// zero. Throws CommandError naming the file and the fault.
PackageDescription readDescription(const std::filesystem::path& folder);

}  // namespace kestrow::server
