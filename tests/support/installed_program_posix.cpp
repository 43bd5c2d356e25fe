/*
 * Builds the candidate list as PATH's folders in order, then four fixed system folders, and
 * returns the first candidate that access() reports executable by this process.
 */
#include "support/installed_program.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace testsupport {

std::optional<std::filesystem::path> installedProgram(const std::string& name) {
    std::vector<std::filesystem::path> candidates;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream folders(path);
        // Empty PATH entries are skipped rather than taken as the current folder.
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty()) candidates.push_back(std::filesystem::path(folder) / name);
    }
    // These come after PATH, so a copy found through PATH wins.
    for (const char* folder : {"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/bin"})
        candidates.push_back(std::filesystem::path(folder) / name);
    for (const std::filesystem::path& candidate : candidates)
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return std::nullopt;
}

}  // namespace testsupport
