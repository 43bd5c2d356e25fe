// `kestrow-server pack`: makes a package from a product folder or archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_description.h"

namespace kestrow::server {

inline constexpr uint64_t kDefaultPartSize = 10 * 1024 * 1024;
// How long a signed package is valid by default, and at most.
inline constexpr int64_t kDefaultValidDays = 30;
inline constexpr int64_t kMaxValidDays = 3650;

struct PackOptions {
    std::filesystem::path product;  // a folder, or a .zip or .rar archive
    std::filesystem::path out;      // the package folder to write
    std::string pid;
    std::string name;
    uint64_t partSize = kDefaultPartSize;
    std::string archiveName;  // empty: "<folder name>.zip", or the archive's own name
    // The publisher's private key file; empty: the package is not signed.
    std::filesystem::path signKey;
    int64_t validDays = kDefaultValidDays;
    // --mirror, repeatable: base URLs of other servers that will hold the
    // package folder's files, without trailing slashes and each once.
    std::vector<std::string> mirrors{};
    // --chunks: the average chunk size of the chunk index written beside the
    // parts ("<archive>.chunks"), a power of two from 256 bytes to 4 MiB; 0 (the
    // default): no index.
    uint32_t chunkAverage = 0;
};

// Reads --product, --out, --pid, --name and the optional --part-size (bytes,
// or with a K, M or G suffix), --archive-name, --sign-key and --valid-days
// (whole days from 1 to kMaxValidDays, only with --sign-key), --chunks (the
// average chunk size, e.g. 64K) and any number of --mirror (http:// or
// https:// base URLs). Throws
// UsageError for a missing or malformed option.
PackOptions parsePackOptions(const std::vector<std::string>& args);

// Writes the archive's parts and package.json into the output folder
// (created when missing), replacing the package that was there. A folder is
// zipped; an archive is split as it is. With a signing key, the description
// gets every part's SHA-256, an expiry `validDays` from now and the
// signature. With a chunk average, the archive's chunk index is written too
// (and signed with the package). Returns the description written. Throws CommandError for a
// missing or empty product, an output folder that cannot be written or lies
// inside the product folder, an archive name that does not fit the product,
// or a signing key that cannot be read; no part is left behind then.
PackageDescription pack(const PackOptions& options);

// The line `pack` prints when it has finished.
std::string packSummary(const PackageDescription& description, const std::filesystem::path& out);

}  // namespace kestrow::server
