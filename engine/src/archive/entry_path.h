// Which archive entries may be written below the target folder: the checks
// made on an entry's own path and link target before anything touches the
// disk, so that no entry reaches outside the folder.
#pragma once

#include <string>
#include <string_view>

namespace norv::archive {

// The entry's path (UTF-8) in the form used below the target folder: "\"
// read as "/" (archivers on Windows write either), empty and "." components
// dropped. Empty when the path is absolute, holds a ".." component or one
// that is no plain file name of this system (files/file_name_rules.h: on
// Windows a drive "C:", a stream "a:b", a device name, a trailing dot or
// space), or names nothing.
std::string containedEntryPath(std::string_view name);

// True for a relative path made of "." components alone ("./", "."): archives
// made from inside a folder name the folder itself so.
bool namesTheFolderItself(std::string_view name);

// True when a symbolic link with this target, wherever it sits inside the
// folder, leads only to places inside it: the target is relative and has no
// ".." component (nor any other that is no plain file name here, "\" read
// as "/"). Targets with ".." are refused even when they look as if
// they stay inside, because an earlier link in the chain can make ".." lead
// elsewhere than the text says.
bool isContainedLinkTarget(std::string_view target);

}  // namespace norv::archive
