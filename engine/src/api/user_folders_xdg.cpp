/*
 * Finds the user's config and state folders on Linux from the XDG variables, falling back below
 * HOME.
 */
#include <cstdlib>

#include "api/user_places.h"

namespace norv::api {

namespace {

std::filesystem::path xdgFolder(const char* variable, const char* belowHome) {
    // Only an absolute value counts; with HOME=/home/a, state falls back to /home/a/.local/state.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / belowHome;
    return {};
}

}  // namespace

std::filesystem::path userConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path userStateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace norv::api
