// The pieces of NorvUserPlaces, with the program folder as an argument so
// that tests can give one of their own.
#pragma once

#include <filesystem>
#include <string>

namespace norv::api {

// The "id" of "<programFolder>/config.xml" when it is a valid product id,
// else "kestrow".
std::wstring productIdIn(const std::filesystem::path& programFolder);

// "<programFolder>/config.xml" when the calling user may create files in
// the program folder (the settings write replaces the file through a
// temporary file beside it), else "<config home>/<id>/config.xml"; empty
// when there is no config home to fall back to.
std::filesystem::path settingsChangesFileOf(const std::filesystem::path& programFolder);

// The user's folders for settings and for state. Linux: the XDG base
// folders, the variable when it holds an absolute path (a relative one is
// invalid and ignored), else the default below HOME. Windows: %APPDATA% and
// %LOCALAPPDATA%\kestrow (the variable when absolute, else the known
// folder). Empty when nothing tells.
std::filesystem::path userConfigHome();
std::filesystem::path userStateHome();

}  // namespace norv::api
