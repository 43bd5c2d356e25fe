// The package a publisher's server names: the reply to a package request, or
// a package description file (package.json) whose part files lie under a base
// URL. One home for reading it, judging its names and sizes, and the paths
// of the files a download of it makes, for every program that downloads a
// package. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norvcore/export.h"
#include "norvcore/json_value.h"

struct NorvPackagePart {
    std::wstring url;
    std::wstring md5;
    // Empty where the source gives none; a signed package gives both.
    std::wstring sha256{};
    // As written (a JSON number's text).
    std::wstring size{};
    // Other servers' URLs of the same bytes, in the publisher's order after
    // `url`: the part's own "mirrors", then the part's file name under each
    // base of the package's "mirrors". None twice, and never `url` again;
    // at most 16 per part, on at most 64 servers over all parts (the first
    // ones named; the rest are not read).
    std::vector<std::wstring> mirrors{};
};

enum class NorvPackageVerdict {
    // No part at all: the request itself failed or the reply did not decode.
    NoParts,
    // Parts, but "pid" or "fname" is empty, or a part has no URL (or an
    // empty mirror URL).
    Incomplete,
    // A name that becomes a path would leave the download folder or be the
    // name of another file of the download.
    UnsafeNames,
    // A size that is no whole number above 0, or an archive size that is not
    // the sum of the parts' sizes.
    BadSizes,
    Usable,
};

struct NORVCORE_API NorvPackageReply {
    std::wstring pid;
    // The archive's file name; its part before the first dot names the
    // extraction folder, the queue's record file and the parts' folder.
    std::wstring fname;
    std::wstring pname;
    // In download order.
    std::vector<NorvPackagePart> parts;
    // Of a signed package, as written; empty where missing. "signed" is the
    // time it was signed, "fsha256" and "fsize" describe the joined archive.
    std::wstring signedAt{};
    std::wstring expires{};
    std::wstring archiveSha256{};
    std::wstring archiveSize{};
    std::wstring sig{};
    // The archive's chunk index ("chunks": its "url", or its "file" under the
    // base URL of a description, its "sha256" and its "size"), as written;
    // empty where missing. A signed reply's signature covers the digest and
    // the size, and with them every chunk.
    std::wstring chunksUrl{};
    std::wstring chunksSha256{};
    std::wstring chunksSize{};

    // Reads the reply to a package request: "pid", "fname", "pname",
    // "signed", "expires", "fsha256", "fsize", "sig" and the elements of
    // "urls" (an array, or an object whose member names start with their
    // position), each with "url", "md5", "sha256" and "size". The parts are
    // sorted by that position as a number, so "10" follows "9"; equal
    // positions keep the decoder's order. Missing texts read as empty,
    // missing "urls" as no parts. Mirrors: a part's "mirrors" lists other
    // URLs of it; the reply's "mirrors" lists base URLs under which every
    // part lies by the last path piece of its "url".
    static NorvPackageReply FromReply(const JsonMap& reply);
    // Reads a package description: the same members, with "parts" in place of
    // "urls", each part naming its "file" under `baseUrl` instead of a URL;
    // the description's "mirrors" are bases under which each "file" lies too.
    static NorvPackageReply FromDescription(const JsonMap& description,
                                            const std::wstring& baseUrl);

    NorvPackageVerdict judge() const;

    // The part's size in bytes where the source gives a usable one.
    std::optional<int64_t> partSize(size_t index) const;
    // The joined archive's size where the source gives a usable one.
    std::optional<int64_t> joinedSize() const;
    // The chunk index's size where the source names a usable index: a URL,
    // a SHA-256 of 64 hexadecimal digits and a size. Without one the
    // download goes as it always did.
    std::optional<int64_t> chunkIndexSize() const;

    // The files of a download into `folder`; the names come from "fname" and
    // the part's position only, never from a URL, so that no server can make
    // the download write, resume or remove a file of the user's:
    //   <folder>/<fname>                  the joined archive
    //   <folder>/<baseName>               the extraction folder
    //   <folder>/<baseName>.xml           the queue's record file
    //   <folder>/<baseName>.parts/<n>.part  part n (from 1), and its range
    //                                     files "<n>.part0" to "<n>.part9"
    std::wstring partPath(const std::wstring& folder, size_t index) const;
    // "fname" up to its first dot.
    std::wstring baseName() const;
};

// "<folder>/<name>" with the system's separator ("\" on Windows, where "/"
// counts as one too) and every run of separators made a single one.
NORVCORE_API std::wstring NorvDownloadPath(const std::wstring& folder, const std::wstring& name);
