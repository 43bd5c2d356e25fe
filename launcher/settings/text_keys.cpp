/*
 * Builds the key of each status line from the engine's status names, and gathers into one vector
 * the launcher's fixed keys, one key per mission status and the engine's failure texts, for
 * checking the shipped catalogue against the code.
 */
#include "settings/text_keys.h"

#include "norvcore/norv_event.h"
#include "norvcore/norv_failure_texts.h"

namespace text_keys {

// The status is passed on unchecked; AllLauncherKeys passes only 0 up to NORV_MISSION_STATUS_COUNT
// - 1.
std::wstring StatusKey(int status) {
    return std::wstring(L"STATUS_") + NorvMissionStatusName(status);
}

std::vector<std::wstring> AllLauncherKeys() {
    // Fixed keys come first, then status keys, then failure texts; a key added to the header must
    // also be listed here, or the catalogue is never checked for it.
    std::vector<std::wstring> keys = {TITLE,
                                      ERROR_NO_NET,
                                      BUTTON_START,
                                      BUTTON_STOP,
                                      BUTTON_SETUP,
                                      STATIC_PROJECT,
                                      ERROR_RECEIVING_DOWNLOAD_INFO,
                                      ERROR_PACKAGE_NOT_SIGNED,
                                      ERROR_PACKAGE_SUPERSEDED,
                                      ERROR_SIGNING_STATE,
                                      ERROR_PUBLIC_KEY_SETTING,
                                      ERROR_SPEED_SETTING,
                                      INFO_PROGRESS,
                                      INFO_SPEED,
                                      ERROR_SETUP_EXE_NOT_EXIST,
                                      SPACE_IN_NEED,
                                      INFO_SELDIR,
                                      STATIC_ERROR,
                                      ERROR_SPACE_NOT_ENOGH,
                                      ERROR_NOT_NTFS,
                                      STAGE_CHECKING,
                                      STAGE_DOWNLOADING,
                                      STAGE_VERIFYING,
                                      STAGE_JOINING,
                                      STAGE_EXTRACTING,
                                      TIME_LEFT_SECONDS,
                                      TIME_LEFT_MINUTES,
                                      TIME_LEFT_HOURS,
                                      TITLE_PROGRESS,
                                      ERROR_FOLDER_IN_USE,
                                      ERROR_FOLDER_NOT_WRITABLE,
                                      ERROR_FOLDER_NOT_OWN,
                                      ERROR_FOLDER_LOCK_NOT_OWN,
                                      ERROR_SETUP_EXE_CHANGED,
                                      NOTIFY_READY};
    // Counting up to the engine's count means a status added to the engine gets its key without a
    // change here; a count of 3 gives "STATUS_" plus the names of statuses 0, 1 and 2.
    for (int status = 0; status < NORV_MISSION_STATUS_COUNT; ++status)
        keys.push_back(StatusKey(status));
    // Failure texts are appended as they stand, with no prefix, and nothing is removed: a text
    // equal to another key appears twice.
    keys.insert(keys.end(), NORV_FAILURE_TEXTS.begin(), NORV_FAILURE_TEXTS.end());
    return keys;
}

}  // namespace text_keys
