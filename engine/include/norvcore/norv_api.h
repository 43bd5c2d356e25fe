// NorvAPI: the engine's static helpers, shared with the launcher. Program
// folder, file and disk queries, wide/UTF-8 text conversion, splitting, size
// texts, the current time, random texts, the one write into the launcher's
// settings file, form posts to the server and JSON decoding. No state and no
// instances; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norvcore/export.h"
#include "norvcore/json_value.h"
#include "norvcore/request_param_list.h"

class NORVCORE_API NorvAPI {
  public:
    NorvAPI() = delete;

    // Folder of the running program's executable (not of this library), without
    // a trailing "/". Empty when the system does not tell it.
    static std::wstring GetAppPath();

    // The whole content of the file, decoded from UTF-8 (ill-formed bytes become
    // U+FFFD). Empty when the file cannot be opened or read, or path is null.
    static std::wstring GetFileContent(const wchar_t* path);

    // True when the path names an existing file or folder (links followed).
    static bool FileExists(const wchar_t* path);

    // Orders two texts without regard to letter case, for every script (each
    // character mapped to lower case with Unicode's simple case mapping, so
    // "É" and "é" are equal): negative when `a` comes first, 0 when they are
    // equal that way, positive otherwise.
    static int CompareIgnoringCase(const std::wstring& a, const std::wstring& b);

    // Appends to `out` the maximal runs of characters other than the delimiter,
    // in order; empty pieces are dropped and `out` is not cleared. A null text
    // adds nothing.
    static void Split(wchar_t delimiter, const wchar_t* text, std::vector<std::wstring>& out);

    // Seconds since 1970-01-01 00:00:00 UTC, cut to int: from 19 January 2038
    // on the number wraps (it is UtcSeconds as a 32-bit int). Throws
    // std::runtime_error when the system clock cannot be read as UTC.
    static int NOW();
    // Seconds since 1970-01-01 00:00:00 UTC as a 64-bit number, which every
    // comparison of times (an expiry, a signing time) takes. Throws
    // std::runtime_error when the system clock cannot be read as UTC.
    static int64_t UtcSeconds();

    // The size for display: "<n> Byte" below 1024 (negative values included),
    // else one decimal of KB, MB or GB ("1.5 KB", "1024.0 MB", "5.0 GB"). The
    // decimal point is "." whatever the process's locale.
    static std::wstring FormatSpace(int64_t bytes);

    // Writes one setting into the settings file that takes the user's changes
    // (NorvUserPlaces::SettingsChangesFile): config.xml in the program folder
    // when the user may write there, else the user's own config.xml, created
    // when missing. The text of the config element's first child named `key`
    // becomes `value`, or a new child is appended last. Other content stays.
    // The file is replaced atomically, so it is always either the old or the
    // new file. False when the file is missing (in the program folder), does
    // not load, `key` is no XML element name, or writing fails; nothing is
    // written then. A file without a config root is saved unchanged.
    static bool SaveConfig(const std::wstring& key, const std::wstring& value);

    // Free bytes (all of them, not only those available to this user) of the
    // file system holding the path, or its nearest existing parent folder. 0
    // for an empty path, or when no part of the path exists or can be queried.
    static int64_t DiskSpace(const std::wstring& path);

    // Converts the whole text to UTF-8 into a new array; the caller frees `out`
    // with delete[]. A null `in` gives an empty text.
    static void Convert(const wchar_t* in, char*& out);
    // Converts the whole UTF-8 text to wide text into a new array (ill-formed
    // bytes become U+FFFD); the caller frees `out` with delete[]. A null `in`
    // gives an empty text.
    static void Convert(const char* in, wchar_t*& out);

    // `length` characters drawn from a fixed 67-character alphabet (a-z, 0-9,
    // 31 signs) by a generator seeded with NOW(), so two calls within one second
    // give the same text. With a non-zero `md5`, the MD5 of those characters as
    // 32 lowercase hex digits instead. A length of 0 or less draws nothing.
    static std::wstring RandStr(int length, int md5);

    // Posts the list's fields to url and returns the reply body (UTF-8 read as
    // wide text). With a file (a path as the system's narrow text), the post
    // is a multipart form: the file as part "file", then the fields with their
    // raw values in name order; otherwise a url-encoded body
    // (RequestParamList::Format). A null list posts no fields. Certificates
    // and host names are verified; at most 5 redirects, http and https only;
    // 30 s to connect and 30 s in all. Returns an empty text when the request
    // cannot be made or completed, the file cannot be read, or the reply
    // exceeds 16 MiB; an HTTP error status returns the error page. Blocks the
    // calling thread.
    static std::wstring POST(const wchar_t* url, const RequestParamList* list, const char* file);

    // The members of the top-level object or array of a JSON text; an empty
    // map for a null, empty or malformed text, a scalar, or nesting deeper
    // than 512 levels. A later member of the same name replaces an earlier
    // one.
    static JsonMap JsonDecode(const wchar_t* text);
};
