/*
 * Takes USERPROFILE when it is an absolute path, else asks the shell for the profile's known
 * folder; empty when both fail.
 */
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "system/home_folder.h"

std::filesystem::path HomeFolder() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    if (profile != nullptr && std::filesystem::path(profile).is_absolute()) return profile;
    wchar_t* known = nullptr;
    std::filesystem::path folder;
    if (SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &known) == S_OK)
        folder = known;
    // The shell's buffer is freed even when the call failed, and freeing null does nothing.
    CoTaskMemFree(known);
    return folder;
}
