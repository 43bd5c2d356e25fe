/*
 * Derives the folder part of the come-forward name from a digest of both paths, and hands requests
 * counted by the platform's readAvailable to the UI loop one at a time.
 */
#include <cstdint>
#include <cstdio>

#include "system/come_forward_channel.h"

namespace {

// FNV-1a: a stable digest of the two paths, the same in every build.
uint64_t digest(const std::u8string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (char8_t c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string ComeForwardFolderKey(const std::filesystem::path& programFolder,
                                 const std::filesystem::path& downloadFolder) {
    std::error_code error;
    // Normalised so that two spellings of one folder give one key; when that fails, the path is
    // used as given.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(downloadFolder, error);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(digest(
                      programFolder.u8string() + u8'\0' + (error ? downloadFolder : folder).u8string())));
    return hex;
}

bool ComeForwardListener::dispatchNext() {
    // Runs comeForward once per counted request; false when none remain.
    if (requests == 0) return false;
    --requests;
    comeForward();
    return true;
}
