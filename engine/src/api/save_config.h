// The one write into the launcher's settings file.
#pragma once

#include <filesystem>
#include <string>

namespace norv::api {

// Sets the text of the config root's first child element named `key` in the
// given settings file, appending the element last when there is none, and
// replaces the file atomically. False when the file does not load, `key` is
// no element name, or the write fails; the file is then untouched. A file
// without a config root is written back unchanged (true). Any thread.
bool saveConfigTo(const std::wstring& configFile, const std::wstring& key,
                  const std::wstring& value);

// saveConfigTo on the settings file that takes the user's changes for that
// program folder (settingsChangesFileOf): the program folder's config.xml
// when the user may write there, else the user's own file, which is created
// (with its folders) when missing. False when there is no such file to
// write, or saveConfigTo fails. Any thread.
bool saveUserSetting(const std::filesystem::path& programFolder, const std::wstring& key,
                     const std::wstring& value);

}  // namespace norv::api
