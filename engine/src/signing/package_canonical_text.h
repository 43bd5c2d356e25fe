// The text a publisher signs for a package: what decides which bytes the
// launcher runs (the product and archive names, when it was signed and when
// it expires, the joined archive's digest and size, and every part's digests
// and size, in order), and not the URLs, so that parts can move to other
// servers without signing again. UTF-8, one field a line, each line ending
// with a line feed:
//
//   kestrow-package-v2
//   pid=<pid>
//   fname=<fname>
//   pname=<pname>
//   signed=<seconds since 1970-01-01 00:00:00 UTC, decimal>
//   expires=<seconds since 1970-01-01 00:00:00 UTC, decimal>
//   archive=<sha256> <size in bytes, decimal>
//   part=<md5> <sha256> <size in bytes, decimal>      (one line per part)
//
// A package with a chunk index is signed in the third form, which opens with
// "kestrow-package-v3" and has one more line after the archive line:
//
//   chunks=<sha256 of the index file> <its size in bytes, decimal>
//
// so that the signature vouches for every chunk the index names. A package
// without one keeps the second form, and its signature is checked as before;
// the tags differ, so neither form's signature passes for the other.
//
// The first form, "kestrow-package-v1", had neither the signing time nor the
// archive line; it is no longer accepted, since without them an archive on
// disk cannot be checked and an older reply cannot be told from a newer one.
//
// Digests are written in lowercase hexadecimal; numbers without sign or
// leading zeros. A text holding a control character (below U+0020, or
// U+007F) cannot be signed, so that no value can pass for a line of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norv::signing {

inline constexpr std::string_view kCanonicalTextTag = "kestrow-package-v2";
inline constexpr std::string_view kCanonicalTextWithChunksTag = "kestrow-package-v3";

struct SignedPart {
    std::string md5;     // 32 hexadecimal digits, either case
    std::string sha256;  // 64 hexadecimal digits, either case
    uint64_t size = 0;
};

struct SignedPackage {
    std::string pid;  // UTF-8, as are fname and pname
    std::string fname;
    std::string pname;
    int64_t signedAt = 0;
    int64_t expires = 0;
    std::string archiveSha256;  // of the parts joined, 64 hexadecimal digits
    uint64_t archiveSize = 0;
    std::vector<SignedPart> parts;
    // Of the chunk index; empty: the package has none (second form).
    std::string chunksSha256{};
    uint64_t chunksSize = 0;
};

// The canonical text; none when the package cannot be signed: no part, a
// digest of another length or with other characters, a text with a control
// character, or a negative time.
std::optional<std::string> canonicalText(const SignedPackage& package);

}  // namespace norv::signing
