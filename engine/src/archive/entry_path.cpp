#include "archive/entry_path.h"

#include <algorithm>

#include "files/file_name_rules.h"
#include "text/utf8.h"

namespace norv::archive {

namespace {

// Calls visit(component) for each non-empty piece between separators and
// stops early when it returns false. True when every call returned true.
template <typename Visit>
bool eachComponent(std::string_view path, char separator, Visit visit) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && !visit(piece)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string containedEntryPath(std::string_view name) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.empty() || slashed.front() == '/') return {};

    std::string path;
    const bool contained = eachComponent(slashed, '/', [&path](std::string_view piece) {
        if (piece == ".") return true;
        // ".." and, on Windows, drives, streams, device names and names
        // whose trailing dot or space the system would drop.
        if (!files::isPlainFileName(text::fromUtf8(piece))) return false;
        if (!path.empty()) path += '/';
        path += piece;
        return true;
    });
    return contained ? path : std::string();
}

bool namesTheFolderItself(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return eachComponent(slashed, '/', [](std::string_view piece) { return piece == "."; });
}

bool isContainedLinkTarget(std::string_view target) {
    if (target.empty() || target.front() == '/' || target.front() == '\\') return false;
    std::string slashed(target);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return eachComponent(slashed, '/', [](std::string_view piece) {
        return piece == "." || files::isPlainFileName(text::fromUtf8(piece));
    });
}

}  // namespace norv::archive
