// The keys of the text catalogue that the launcher looks up itself. Code names
// a key only through these, so that the list of every key (and the check of
// the shipped catalogue against it) cannot fall behind the code.
#pragma once

#include <string>
#include <vector>

namespace text_keys {

// The window, the start-up and the package reply.
inline constexpr const wchar_t* TITLE = L"TITLE";
inline constexpr const wchar_t* ERROR_NO_NET = L"ERROR_NO_NET";
inline constexpr const wchar_t* BUTTON_START = L"BUTTON_START";
inline constexpr const wchar_t* BUTTON_STOP = L"BUTTON_STOP";
inline constexpr const wchar_t* BUTTON_SETUP = L"BUTTON_SETUP";
inline constexpr const wchar_t* STATIC_PROJECT = L"STATIC_PROJECT";
inline constexpr const wchar_t* ERROR_RECEIVING_DOWNLOAD_INFO = L"ERROR_RECEIVING_DOWNLOAD_INFO";
// A reply not signed by the publisher whose key the settings carry.
inline constexpr const wchar_t* ERROR_PACKAGE_NOT_SIGNED = L"ERROR_PACKAGE_NOT_SIGNED";
// A signed reply older than one this launcher has already accepted.
inline constexpr const wchar_t* ERROR_PACKAGE_SUPERSEDED = L"ERROR_PACKAGE_SUPERSEDED";
// The record of signing times accepted before cannot be used (damaged, or
// its lock held by another process or refused): %1 the file and why.
inline constexpr const wchar_t* ERROR_SIGNING_STATE = L"ERROR_SIGNING_STATE";
// The settings hold the publisher's key under a misspelled element, or empty.
inline constexpr const wchar_t* ERROR_PUBLIC_KEY_SETTING = L"ERROR_PUBLIC_KEY_SETTING";
// A bandwidth setting (<rangecap>, <maxspeed>) that cannot be used: %1 the
// element as written.
inline constexpr const wchar_t* ERROR_SPEED_SETTING = L"ERROR_SPEED_SETTING";
// The progress line and Setup.
inline constexpr const wchar_t* INFO_PROGRESS = L"INFO_PROGRESS";
inline constexpr const wchar_t* INFO_SPEED = L"INFO_SPEED";
inline constexpr const wchar_t* ERROR_SETUP_EXE_NOT_EXIST = L"ERROR_SETUP_EXE_NOT_EXIST";
// The save folder and the disk checks.
inline constexpr const wchar_t* SPACE_IN_NEED = L"SPACE_IN_NEED";
inline constexpr const wchar_t* INFO_SELDIR = L"INFO_SELDIR";
inline constexpr const wchar_t* STATIC_ERROR = L"STATIC_ERROR";
inline constexpr const wchar_t* ERROR_SPACE_NOT_ENOGH = L"ERROR_SPACE_NOT_ENOGH";
inline constexpr const wchar_t* ERROR_NOT_NTFS = L"ERROR_NOT_NTFS";

// Where the download is and how long it takes, beside the status line. %1
// and %2 stand for the numbers.
inline constexpr const wchar_t* STAGE_CHECKING = L"STAGE_CHECKING";
inline constexpr const wchar_t* STAGE_DOWNLOADING = L"STAGE_DOWNLOADING";  // part %1 of %2
inline constexpr const wchar_t* STAGE_VERIFYING = L"STAGE_VERIFYING";      // part %1 of %2
inline constexpr const wchar_t* STAGE_JOINING = L"STAGE_JOINING";
inline constexpr const wchar_t* STAGE_EXTRACTING = L"STAGE_EXTRACTING";
inline constexpr const wchar_t* TIME_LEFT_SECONDS = L"TIME_LEFT_SECONDS";  // %1 seconds
inline constexpr const wchar_t* TIME_LEFT_MINUTES = L"TIME_LEFT_MINUTES";  // %1 minutes
inline constexpr const wchar_t* TIME_LEFT_HOURS = L"TIME_LEFT_HOURS";      // %1 h %2 min
// The window title while downloading: %1 the whole percent, %2 the title.
inline constexpr const wchar_t* TITLE_PROGRESS = L"TITLE_PROGRESS";

// The desktop notification once the package is ready: %1 the product's name.
inline constexpr const wchar_t* NOTIFY_READY = L"NOTIFY_READY";

// The download folder is another launcher's: %1 the folder, %2 that
// launcher's program folder.
inline constexpr const wchar_t* ERROR_FOLDER_IN_USE = L"ERROR_FOLDER_IN_USE";
// The download folder at start-up cannot be written by this user (%1: the
// folder); the folder dialog follows.
inline constexpr const wchar_t* ERROR_FOLDER_NOT_WRITABLE = L"ERROR_FOLDER_NOT_WRITABLE";
// The download folder is not this user's alone: another user's, or others may
// change what is in it (%1: the folder).
inline constexpr const wchar_t* ERROR_FOLDER_NOT_OWN = L"ERROR_FOLDER_NOT_OWN";
// The download folder's lock file is a link or another user's file (%1: the
// folder).
inline constexpr const wchar_t* ERROR_FOLDER_LOCK_NOT_OWN = L"ERROR_FOLDER_LOCK_NOT_OWN";
// setup.exe is no longer the file that extraction wrote (%1: its path).
inline constexpr const wchar_t* ERROR_SETUP_EXE_CHANGED = L"ERROR_SETUP_EXE_CHANGED";

// The key of a status line: "STATUS_" and the engine's name of the status.
std::wstring StatusKey(int status);

// Every key above, the key of every status and the engine's failure texts
// (which the launcher looks up as keys).
std::vector<std::wstring> AllLauncherKeys();

}  // namespace text_keys
