// The failure texts the engine puts in the error field of MISSION_FAIL and
// QUEUE_FAIL. Each is also a key of the launcher's text catalogue, which
// gives the text the user reads.
#pragma once

#include <array>

// A mission's failures.
inline constexpr const wchar_t* NORV_ERROR_NO_URL = L"\u8FDC\u7A0B\u5730\u5740\u4E3A\u7A7A";
inline constexpr const wchar_t* NORV_ERROR_UNREACHABLE =
    L"\u65E0\u6CD5\u8BBF\u95EE\u6B64\u5730\u5740";
inline constexpr const wchar_t* NORV_ERROR_NO_TARGET =
    L"\u6587\u4EF6\u4FDD\u5B58\u4F4D\u7F6E\u4E3A\u7A7A";
inline constexpr const wchar_t* NORV_ERROR_MULTI_INIT = L"CURLM\u521D\u59CB\u5316\u5931\u8D25";
inline constexpr const wchar_t* NORV_ERROR_OUT_OF_RETRIES = L"Out of retry times.";
// Transfer runs that ended short, one after another, without adding a byte.
inline constexpr const wchar_t* NORV_ERROR_NO_PROGRESS = L"ERROR_DOWNLOAD_NO_PROGRESS";
// A range file or the joined file cannot be created or written (no
// permission, a full disk).
inline constexpr const wchar_t* NORV_ERROR_CREATE_FILE = L"ERROR_CREATE_FILE";
inline constexpr const wchar_t* NORV_ERROR_WRITE_FILE = L"ERROR_WRITE_FILE";
// The server's size answer for a part, every retry, differs from the size
// the package names for it.
inline constexpr const wchar_t* NORV_ERROR_SIZE_MISMATCH = L"ERROR_PART_SIZE_MISMATCH";
// The part's size, as the servers answer it, is more than the free space of
// its folder's file system holds: nothing is fetched. (The launcher's key for
// a folder without room.)
inline constexpr const wchar_t* NORV_ERROR_SPACE_NOT_ENOUGH = L"ERROR_SPACE_NOT_ENOGH";

// The queue's own stages.
inline constexpr const wchar_t* NORV_ERROR_COMBINE_FAIL = L"ERROR_COMBINE_FAIL";
inline constexpr const wchar_t* NORV_ERROR_UNZIP_FAIL = L"ERROR_UNZIP_FAIL";
// A part's size could not be asked while a complete archive was on disk; the
// archive is kept, and Stop and Start try again.
inline constexpr const wchar_t* NORV_ERROR_SIZE_CHECK_FAIL = L"ERROR_SIZE_CHECK_FAIL";
// The chunk index of a signed package is not the one the signature names
// (or does not describe the parts): nothing is fetched.
inline constexpr const wchar_t* NORV_ERROR_CHUNK_INDEX = L"ERROR_CHUNK_INDEX_MISMATCH";

// Every one of them, for whoever checks a catalogue.
inline constexpr std::array<const wchar_t*, 14> NORV_FAILURE_TEXTS = {
    NORV_ERROR_NO_URL,           NORV_ERROR_UNREACHABLE,    NORV_ERROR_NO_TARGET,
    NORV_ERROR_MULTI_INIT,       NORV_ERROR_OUT_OF_RETRIES, NORV_ERROR_NO_PROGRESS,
    NORV_ERROR_CREATE_FILE,      NORV_ERROR_WRITE_FILE,     NORV_ERROR_SIZE_MISMATCH,
    NORV_ERROR_SPACE_NOT_ENOUGH, NORV_ERROR_COMBINE_FAIL,   NORV_ERROR_UNZIP_FAIL,
    NORV_ERROR_SIZE_CHECK_FAIL,  NORV_ERROR_CHUNK_INDEX};
