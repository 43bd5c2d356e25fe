/*
 * Compares names without regard to case by widening the UTF-8 and lowering each character with a
 * UTF-8 locale's ctype facet, and uses that to rebuild a path piece by piece against what is on
 * disk. resolvePathIgnoringCase returns an existing path at once. Otherwise it keeps each piece
 * that exists, the root, "." and "..", looks up the others among their folder's entries, and once
 * a piece matches nothing it copies the rest as written.
 */
#include "system/path_ignoring_case.h"

#include <algorithm>
#include <locale>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/utf8_text.h"

namespace {

const std::locale& caseLocale() {
    // The classic locale maps only A to Z; the UTF-8 one maps every script.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

std::optional<std::string> matchingEntry(const std::filesystem::path& folder,
                                         const std::string& name) {
    std::error_code error;
    std::vector<std::string> matches;
    // A read error ends the scan with whatever matches were found so far.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::string candidate = entries->path().filename().string();
        if (namesEqualIgnoringCase(candidate, name)) {
            matches.push_back(std::move(candidate));
        }
    }
    if (matches.empty()) {
        return std::nullopt;
    }
    // Several entries can match, such as "Xar" and "xar"; the lowest by string comparison is
    // taken, so the result does not depend on directory order.
    return *std::min_element(matches.begin(), matches.end());
}

bool existsQuietly(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

bool namesEqualIgnoringCase(std::string_view a, std::string_view b) {
    const std::wstring wideA = wideFromUtf8(a);
    const std::wstring wideB = wideFromUtf8(b);
    // Each wide character is lowered on its own, so only one-to-one case mappings count and the
    // lengths must agree.
    if (wideA.size() != wideB.size()) {
        return false;
    }
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(caseLocale());
    return std::equal(wideA.begin(), wideA.end(), wideB.begin(), [&facet](wchar_t x, wchar_t y) {
        return facet.tolower(x) == facet.tolower(y);
    });
}

std::filesystem::path resolvePathIgnoringCase(const std::filesystem::path& path) {
    if (existsQuietly(path)) {
        return path;
    }
    std::filesystem::path resolved;
    bool matching = true;
    for (const auto& piece : path) {
        const std::filesystem::path asWritten = resolved / piece;
        if (!matching || existsQuietly(asWritten) || piece == piece.root_path() || piece == "." ||
            piece == "..") {
            resolved = asWritten;
            continue;
        }
        // A relative path starts its lookup in the current folder.
        const std::filesystem::path folder = resolved.empty() ? "." : resolved;
        if (auto found = matchingEntry(folder, piece.string())) {
            resolved /= *found;
        } else {
            matching = false;
            resolved = asWritten;
        }
    }
    return resolved;
}
