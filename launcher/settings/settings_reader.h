// Reads the settings file config.xml of the program folder into the settings
// record. The file: a root element "config" whose children entry, pid,
// language, mode and saveloc hold the settings as text (the first child of
// each name counts; anything else is ignored). Runs once, on the main thread,
// before any window or engine thread exists.
#pragma once

#include <string>

#include "settings/launcher_settings.h"
#include "system/usable_drives.h"

// Reads "<program folder>/config.xml" into *theSettings, with the user's own
// changes over it (NorvUserPlaces::SettingsChangesFile, when that is another
// file) and this machine's drives for the default download folder.
// theSettings must exist.
void ReadSettings();

// Reads the file at `path` into `settings`. configLoaded ends true exactly
// when the file loaded and had its root element; a missing, malformed or
// rootless file leaves every other field as it was (shutdownWhenDone is reset
// in every case). A missing child keeps its field; a saveloc naming nothing
// that exists (or missing, or empty) becomes "<root>/KestrowDownload" of the
// first usable drive of `drives`, or stays empty when there is none.
//
// `userChanges`, when given and loaded with a config root, holds the user's
// own choices, written by the launcher where the program folder is not the
// user's: its saveloc, where present, stands in place of the one at `path`.
// Only what the launcher writes is taken from it, so that a stale or stray
// file never points the launcher at another server or drops the publisher's
// key. A user file that does not load is passed over.
void ReadSettingsFile(LauncherSettings& settings, const std::wstring& path, DriveSource& drives,
                      const std::wstring& userChanges = {});
