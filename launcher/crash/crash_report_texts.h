// What a crash report says and where it goes: the message the user sees, its
// caption, and the server address that receives the dump. Pure functions of
// the settings' texts; any thread.
#pragma once

#include <string>

// The caption of the crash message box.
inline constexpr wchar_t kCrashCaption[] = L"Kestrow";

// The Chinese message when `language` is "chinese" in any mix of upper and
// lower case letters, else (also when empty) the English one.
std::wstring CrashMessageFor(const std::wstring& language);

// `entry` with every "get_package" replaced by "send_crash_report"; an entry
// without it comes back unchanged, an empty one gives an empty address.
std::wstring CrashReportUrl(const std::wstring& entry);
