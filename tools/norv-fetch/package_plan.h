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
    // Empty when the source gives none; a signed package gives both.
    std::wstring sha256{};
    std::wstring size{};
};

struct PackagePlan {
    std::wstring pid;
    std::wstring fname;  // the archive's file name, e.g. pkg.zip
    std::wstring pname;
    std::vector<PackagePart> parts;  // in download order
    // Of a signed package; empty otherwise.
    std::wstring expires{};
    std::wstring sig{};
};

// Posts the package request (form field "v" = pid) to `requestUrl` and reads
// the reply {"pid", "fname", "pname", "urls": [{"url", "md5"}, ...]}, with
// "sha256", "size", "expires" and "sig" where given. Empty `error` on
// success. Blocks for the post.
PackagePlan requestPackage(const std::wstring& requestUrl, const std::wstring& pid,
                           std::string& error);

// Reads a package description {"pid", "fname", "pname", "parts": [{"file",
// "md5", "size"}, ...]}, with "sha256", "expires" and "sig" where given; a
// part's URL is "<baseUrl>/<file>". Empty `error` on success.
PackagePlan readPackageFile(const std::wstring& path, const std::wstring& baseUrl,
                            std::string& error);

// Empty when the publisher of `publicKey` (base64) signed the plan and it has
// not expired; otherwise why it cannot be used.
std::string signatureFault(const PackagePlan& plan, const std::wstring& publicKey);

}  // namespace norvfetch
