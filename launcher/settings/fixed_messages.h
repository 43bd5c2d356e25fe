// The launcher's messages that do not come from the text catalogue: that the
// settings or the catalogue could not be read, and that no drive can take the
// download. They are shown under the caption kErrorCaption with a warning icon.
#pragma once

inline constexpr wchar_t kErrorCaption[] = L"error";
inline constexpr wchar_t kSettingsNotLoaded[] =
    L"It found errors on loading config.xml, the program will exit.";
inline constexpr wchar_t kUiTextsMissing[] = L"uitexts.xml does not exist, the program will exit.";
inline constexpr wchar_t kUiTextsNotLoaded[] =
    L"It found errors on loading uitexts.xml, the program will exit.";
inline constexpr wchar_t kNoUsableDisk[] = L"There's no availible disk, the program will exit.";
