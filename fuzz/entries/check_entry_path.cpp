#include <cstdlib>
#include <string_view>

#include "archive/entry_path.h"
#include "fuzz_entries.h"

namespace kestrow::fuzz {

namespace {

bool hasComponent(std::string_view path, std::string_view component) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == component) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

int checkEntryPath(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::string contained = norv::archive::containedEntryPath(name);
    // A contained path is relative, has no "..", "." or empty component and no
    // backslash, so joined below a folder it names a place inside it.
    if (!contained.empty()) {
        if (contained.front() == '/' || contained.back() == '/') std::abort();
        if (contained.find('\\') != std::string::npos) std::abort();
        if (contained.find("//") != std::string::npos) std::abort();
        if (hasComponent(contained, "..") || hasComponent(contained, ".")) std::abort();
    }
    if (norv::archive::isContainedLinkTarget(name)) {
        if (name.empty() || name.front() == '/' || hasComponent(name, "..")) std::abort();
    }
    return 0;
}

}  // namespace kestrow::fuzz
