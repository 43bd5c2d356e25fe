/*
 * Builds the exact text a publisher signs for a package, or no text when the package cannot be
 * written without ambiguity. canonicalText checks the fields first, then writes the tag and one
 * line per field, choosing the chunk form only when a chunk digest is given; each part is checked
 * as its line is written, so one bad part discards the whole text.
 */
#include "signing/package_canonical_text.h"

#include <algorithm>

namespace norv::signing {

namespace {

// Either case passes here; lowercase below gives the written form a single case.
bool isHexOfLength(std::string_view text, size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Only bytes below 0x20 and 0x7F fail; the bytes of multi-byte UTF-8 characters are 0x80 or above
// and pass.
bool isLineText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string lowercase(std::string text) {
    // Only A to F change, since every input is a checked hex digest: "9aF0" gives "9af0".
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
    return text;
}

}  // namespace

std::optional<std::string> canonicalText(const SignedPackage& package) {
    if (package.parts.empty() || package.expires < 0 || package.signedAt < 0 ||
        !isLineText(package.pid) || !isLineText(package.fname) || !isLineText(package.pname) ||
        !isHexOfLength(package.archiveSha256, 64))
        return std::nullopt;
    // An empty chunk digest selects the second form; any other value must be 64 hex digits, or
    // there is no text.
    const bool withChunks = !package.chunksSha256.empty();
    if (withChunks && !isHexOfLength(package.chunksSha256, 64)) return std::nullopt;
    std::string text =
        std::string(withChunks ? kCanonicalTextWithChunksTag : kCanonicalTextTag) + "\n";
    text += "pid=" + package.pid + "\n";
    text += "fname=" + package.fname + "\n";
    text += "pname=" + package.pname + "\n";
    text += "signed=" + std::to_string(package.signedAt) + "\n";
    text += "expires=" + std::to_string(package.expires) + "\n";
    text += "archive=" + lowercase(package.archiveSha256) + " " +
            std::to_string(package.archiveSize) + "\n";
    if (withChunks)
        text += "chunks=" + lowercase(package.chunksSha256) + " " +
                std::to_string(package.chunksSize) + "\n";
    for (const SignedPart& part : package.parts) {
        if (!isHexOfLength(part.md5, 32) || !isHexOfLength(part.sha256, 64)) return std::nullopt;
        text += "part=" + lowercase(part.md5) + " " + lowercase(part.sha256) + " " +
                std::to_string(part.size) + "\n";
    }
    return text;
}

}  // namespace norv::signing
