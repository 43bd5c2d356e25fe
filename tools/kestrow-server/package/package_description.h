// A package as `pack` writes it and `serve` offers it: the product id, the
// archive name, the product name and the archive's parts in order, each with
// its MD5 and size. Kept in the package folder as package.json:
//   {"pid":"7","fname":"pkg.zip","pname":"Demo",
//    "parts":[{"file":"pkg.zip.part1","md5":"<32 hex>","size":123},...]}
// A signed package also gives each part's "sha256" (after "size"), and ends
// with "signed" and "expires" (seconds since 1970 UTC), the joined archive's
// "fsha256" and "fsize", and "sig" (base64).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrow::server {

class JsonWriter;

struct PackagePart {
    std::string file;  // the part's file name in the package folder
    std::string md5;   // 32 lowercase hexadecimal digits
    uint64_t size = 0;
    // 64 lowercase hexadecimal digits; kept in package.json and served only
    // for a signed package.
    std::string sha256{};
};

// The archive's chunk index (chunks/chunk_index.h) in the package folder.
struct ChunkIndexFile {
    std::string file;    // empty: the package has none
    std::string sha256;  // 64 lowercase hexadecimal digits
    uint64_t size = 0;
};

struct PackageDescription {
    std::string pid;    // product id
    std::string fname;  // archive name, e.g. "pkg.zip"
    std::string pname;  // product name, UTF-8
    std::vector<PackagePart> parts;
    // Base URLs of other servers that hold the package folder's files (each
    // part at "<base>/<file>"); kept in package.json as "mirrors" after
    // "parts", and served as every part's "mirrors". Not signed: the digests
    // and sizes protect the bytes wherever they come from.
    std::vector<std::string> mirrors{};
    // The signature (base64) over the package's canonical text, the time it
    // was signed and the time it expires at; empty and 0 for an unsigned
    // package.
    std::string sig{};
    int64_t signedAt = 0;
    int64_t expires = 0;
    // The joined archive's SHA-256 (64 lowercase hexadecimal digits); kept
    // and served only for a signed package.
    std::string archiveSha256{};
    // Signed with the package, where it has one.
    ChunkIndexFile chunks{};

    uint64_t archiveSize() const;
    bool hasChunkIndex() const { return !chunks.file.empty(); }
    bool isSigned() const { return !sig.empty(); }
};

// Begins a JSON object with the members "pid", "fname" and "pname", which
// package.json and the package reply share.
JsonWriter& beginPackageObject(JsonWriter& json, const PackageDescription& description);
// Ends that object; a signed package's "signed", "expires", "fsha256",
// "fsize" and "sig" come first.
JsonWriter& endPackageObject(JsonWriter& json, const PackageDescription& description);

// Writes the member "chunks" of the index: {"<where>":<location>,"sha256":...,"size":...},
// "file" in package.json, "url" in the package reply.
JsonWriter& writeChunksMember(JsonWriter& json, const ChunkIndexFile& chunks,
                              std::string_view where, const std::string& location);

// The package.json text of the description (one line and a line feed).
std::string descriptionJson(const PackageDescription& description);

// Reads "<folder>/package.json" and checks it: a pid and archive name that
// are plain names, a zip or rar archive, at least one part, every part with a
// plain file name, an MD5 of 32 lowercase hexadecimal digits and a size above
// zero; with a "sig", a "signed", an "expires", an "fsha256" and every
// part's "sha256" of 64 lowercase hexadecimal digits, and an "fsize" that is
// the sum of the parts' sizes; "mirrors", where given, an array of http or
// https base URLs; "chunks", where given, a plain file name other than the
// parts', a "sha256" of 64 lowercase hexadecimal digits and a size above 0. Throws CommandError
// naming the file and the fault. (The signature itself is not checked: the server has no key for
// that.)
PackageDescription readDescription(const std::filesystem::path& folder);

}  // namespace kestrow::server
