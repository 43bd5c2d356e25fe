// The one write into the launcher's settings file.
#pragma once

#include <string>

namespace norv::api {

// Sets the text of the config root's first child element named `key` in the
// given settings file, appending the element last when there is none, and
// replaces the file atomically. False when the file does not load, `key` is
// no element name, or the write fails; the file is then untouched. A file
// without a config root is written back unchanged (true). Any thread.
bool saveConfigTo(const std::wstring& configFile, const std::wstring& key,
                  const std::wstring& value);

}  // namespace norv::api
