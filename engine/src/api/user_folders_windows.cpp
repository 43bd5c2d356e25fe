#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "api/user_places.h"

namespace norv::api {

namespace {

// The variable when it holds an absolute path (so that tests and portable
// setups can move the folder, as XDG_* do on Linux), else the known folder.
std::filesystem::path userFolder(const wchar_t* variable, const KNOWNFOLDERID& known) {
    if (const wchar_t* value = ::_wgetenv(variable); value && *value) {
        const std::filesystem::path given(value);
        if (given.is_absolute()) return given;
    }
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(known, KF_FLAG_DEFAULT, nullptr, &path))) folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace

// %APPDATA%: settings roam with the user.
std::filesystem::path userConfigHome() { return userFolder(L"APPDATA", FOLDERID_RoamingAppData); }

// %LOCALAPPDATA%\kestrow: machine-bound state, in one folder for every
// launcher of the toolkit, below which each product has its own.
std::filesystem::path userStateHome() {
    const std::filesystem::path local = userFolder(L"LOCALAPPDATA", FOLDERID_LocalAppData);
    return local.empty() ? local : local / L"kestrow";
}

}  // namespace norv::api
