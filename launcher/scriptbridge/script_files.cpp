/*
 * Builds the script window's folders and the API.lua path by appending fixed relative parts, with
 * forward slashes, to the program folder.
 */
#include "scriptbridge/script_files.h"

std::wstring PackageSearchFolder(const std::wstring& programFolder) {
    return programFolder + L"/xar";
}

std::wstring UserScriptFolder(const std::wstring& programFolder) {
    return programFolder + L"/xar/Kestrow/layout/user";
}

std::wstring ApiScriptPath(const std::wstring& programFolder) {
    return programFolder + L"/XAR/Kestrow/layout/user/API.lua";
}
