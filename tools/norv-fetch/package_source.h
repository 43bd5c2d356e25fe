// Where norv-fetch's package comes from: the server's reply to a package
// request, or a package description file (package.json) whose part files lie
// under a base URL; and whether the publisher's key lets it be used. The
// reading and judging are the engine's (NorvPackageReply); this adds the
// command's own messages.
#pragma once

#include <string>

#include "norvcore/norv_package_reply.h"

namespace norvfetch {

// Posts the package request (form field "v" = pid) to `requestUrl` and reads
// the reply. Empty `error` on success, else why the package cannot be
// fetched. Blocks for the post.
NorvPackageReply requestPackage(const std::wstring& requestUrl, const std::wstring& pid,
                                std::string& error);

// Reads a package description; a part's URL is "<baseUrl>/<file>". Empty
// `error` on success.
NorvPackageReply readPackageFile(const std::wstring& path, const std::wstring& baseUrl,
                                 std::string& error);

// Empty when the publisher of `publicKey` (base64) signed the package for
// product `pid` and it has not expired, and, with a `stateFile`, when it was
// not signed before a package accepted earlier (whose signing time is then
// recorded there); otherwise why it cannot be used, also when the state file
// is damaged or its lock cannot be taken (the refusal names the file).
std::string signatureFault(const NorvPackageReply& package, const std::wstring& publicKey,
                           const std::wstring& pid, const std::wstring& stateFile);

}  // namespace norvfetch
