// The server's answer to the package request: which archive to build and the
// URL and MD5 text of each of its parts, in download order, and of a signed
// reply each part's SHA-256 and size, its expiry and its signature. Reading
// and judging it are pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "norvcore/json_value.h"
#include "norvcore/norv_package_signature.h"

struct PackageReply {
    std::wstring pid;
    // The archive's file name; its part before the first dot names the
    // extraction folder and the queue's record file.
    std::wstring fname;
    std::wstring pname;
    std::vector<std::wstring> partUrls;
    // Parallel to partUrls; the SHA-256 and size texts are empty where the
    // reply gives none.
    std::vector<std::wstring> partMd5s;
    std::vector<std::wstring> partSha256s{};
    std::vector<std::wstring> partSizes{};
    // "expires" (a number as written) and "sig"; empty when missing.
    std::wstring expires{};
    std::wstring sig{};
};

// Reads "pid", "fname", "pname", "expires", "sig" and the elements of "urls"
// (an array, or an object whose member names start with their position), each
// with "url", "md5", "sha256" and "size". The parts are sorted by that
// position as a number, so "10" follows "9"; equal positions keep the
// decoder's order. Missing texts read as empty, missing "urls" as no parts.
PackageReply ReadPackageReply(const JsonMap& reply);

enum class PackageReplyVerdict {
    // No part at all: the request itself failed or the reply did not decode.
    NoParts,
    // Parts, but "pid" or "fname" is empty.
    Incomplete,
    // A name that becomes a path would leave the download folder or clash
    // with another file of the download (see PartFileName).
    UnsafeNames,
    Usable,
};

PackageReplyVerdict JudgePackageReply(const PackageReply& reply);

// Whether the publisher of `publicKey` (base64) signed the reply and it has
// not expired at `now` (seconds since 1970 UTC); see NorvPackageSignature.
NorvSignatureVerdict CheckPackageSignature(const PackageReply& reply, const std::wstring& publicKey,
                                           int64_t now);

// The file name of a part: the last non-empty piece of its URL split at "/".
std::wstring PartFileName(const std::wstring& url);

// "<folder>/<name>" with every run of separators made a single one.
std::wstring DownloadPath(const std::wstring& folder, const std::wstring& name);
