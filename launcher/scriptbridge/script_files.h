// Where the script window's files lie below the program folder. "xar" and
// "XAR" name the same folder: the script layer matches paths ignoring case.
// Any thread.
#pragma once

#include <string>

// The folder packages are looked for in: "<program>/xar".
std::wstring PackageSearchFolder(const std::wstring& programFolder);
// The folder of the user scripts: "<program>/xar/Kestrow/layout/user".
std::wstring UserScriptFolder(const std::wstring& programFolder);
// The script holding the functions the launcher calls:
// "<program>/XAR/Kestrow/layout/user/API.lua".
std::wstring ApiScriptPath(const std::wstring& programFolder);
