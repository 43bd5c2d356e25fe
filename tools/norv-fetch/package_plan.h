// What norv-fetch downloads: the package named by the server's reply to a
// package request, or by a package description file (package.json) whose
// part files lie under a base URL.
#pragma once

#include <string>
#include <vector>

namespace norvfetch {

struct PackagePart {
    std::wstring url;
    std::wstring md5;
};

struct PackagePlan {
    std::wstring pid;
    std::wstring fname;  // the archive's file name, e.g. pkg.zip
    std::wstring pname;
    std::vector<PackagePart> parts;  // in download order
};

// Posts the package request (form field "v" = pid) to `requestUrl` and reads
// the reply {"pid", "fname", "pname", "urls": [{"url", "md5"}, ...]}. Empty
// `error` on success. Blocks for the post.
PackagePlan requestPackage(const std::wstring& requestUrl, const std::wstring& pid,
                           std::string& error);

// Reads a package description {"pid", "fname", "pname", "parts": [{"file",
// "md5", "size"}, ...]}; a part's URL is "<baseUrl>/<file>". Empty `error` on
// success.
PackagePlan readPackageFile(const std::wstring& path, const std::wstring& baseUrl,
                            std::string& error);

}  // namespace norvfetch
