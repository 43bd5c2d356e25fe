/*
 * Checks the names and URLs that a package description may hold, and builds part file names.
 * isPlainName and httpBaseUrl both rely on isCleanText for the byte rules.
 */
#include "package/package_names.h"

#include "files/path_extension.h"
#include "text/case_insensitive.h"
#include "text/utf8.h"

namespace kestrow::server {

std::optional<ArchiveKind> archiveKindOf(std::string_view name) {
    // The same rule by which the launcher's queue picks the extractor.
    const std::wstring extension = norv::files::extension(norv::text::fromUtf8(name));
    // Letter case is ignored, so pkg.ZIP counts as a Zip archive.
    if (norv::text::equalsIgnoringCase(extension, L"zip")) return ArchiveKind::Zip;
    if (norv::text::equalsIgnoringCase(extension, L"rar")) return ArchiveKind::Rar;
    return std::nullopt;
}

bool isCleanText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    // Texts travel as UTF-8 in JSON; a round trip shows whether the bytes
    // are well-formed.
    return norv::text::toUtf8(norv::text::fromUtf8(text)) == text;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && isCleanText(name);
}

std::optional<std::string> httpBaseUrl(std::string url) {
    while (url.ends_with("/")) url.pop_back();
    const size_t scheme = url.starts_with("http://") ? 7 : url.starts_with("https://") ? 8 : 0;
    if (scheme == 0 || url.size() == scheme || url.find(' ') != std::string::npos ||
        !isCleanText(url))
        return std::nullopt;
    return url;
}

std::string partFileName(std::string_view archiveName, size_t number) {
    // Example: pkg.zip and 2 give pkg.zip.part2.
    return std::string(archiveName) + ".part" + std::to_string(number);
}

}  // namespace kestrow::server
