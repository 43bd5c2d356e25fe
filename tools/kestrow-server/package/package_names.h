// The names a package is made of: the product id (also the name of its
// folder and a segment of part URLs), the archive name and the part file
// names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrow::server {

// What the launcher extracts an archive as; it decides by the extension,
// ignoring letter case.
enum class ArchiveKind { Zip, Rar };

// The kind named by the extension of `name`; none for other extensions.
std::optional<ArchiveKind> archiveKindOf(std::string_view name);

// True for well-formed UTF-8 without control characters.
bool isCleanText(std::string_view text);

// True for a non-empty UTF-8 name that can stand as one file name and one URL
// path segment: no "/", no control characters, not "." or "..".
bool isPlainName(std::string_view name);

// An http:// or https:// URL under which files lie, without the slashes it
// ends in; none for anything else (another scheme, nothing after it, a
// space or control character).
std::optional<std::string> httpBaseUrl(std::string url);

// "<archive>.part<number>", numbers counting from 1.
std::string partFileName(std::string_view archiveName, size_t number);

// The file of a package folder that describes the package.
inline constexpr char kDescriptionFileName[] = "package.json";

}  // namespace kestrow::server
