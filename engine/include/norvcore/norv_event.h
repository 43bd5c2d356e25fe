// Event kinds, the event record and the status values that every engine object
// (queue, mission, mission body) reports through, and that the launcher reads.
#pragma once

#include <cstdint>

#include "norvcore/export.h"

// Mission events are 0..35, queue events 36..59. Values marked "not raised"
// keep their numbers so that stored logs and servers see stable values.
enum NorvEventType : int32_t {
    MISSION_START = 0,
    MISSION_PAUSE = 1,
    MISSION_CANCEL = 2,
    MISSION_RESET = 3,
    MISSION_PROGRESS = 5,
    MISSION_ACCESS_BEGIN = 6,
    MISSION_ACCESS_END = 8,
    MISSION_TEST_BEGIN = 9,
    MISSION_TEST_END = 11,
    MISSION_DOWNLOAD_BEGIN = 12,
    MISSION_DOWNLOADING = 13,
    MISSION_DOWNLOAD_END = 14,
    MISSION_COMBINE_BEGIN = 15,
    MISSION_COMBINING = 16,
    MISSION_COMBINE_END = 17,
    MISSION_CLEAR_BEGIN = 18,
    MISSION_CLEARING = 19,
    MISSION_CLEAR_END = 20,
    MISSION_CHECK_BEGIN = 21,
    MISSION_CHECKING = 22,
    MISSION_CHECK_END = 23,
    MISSION_DOWNLOADED = 24,
    MISSION_FAIL = 25,
    MISSION_UNZIP_BEGIN = 26,
    MISSION_UNZIP_END = 28,
    MISSION_INSTALL_BEGIN = 29,
    MISSION_INSTALL_END = 31,
    MISSION_THREAD_ENTER = 34,
    MISSION_THREAD_EXIT = 35,
    QUEUE_TEST_BEGIN = 36,
    QUEUE_TESTING = 37,
    QUEUE_TEST_END = 38,
    QUEUE_DOWNLOAD_BEGIN = 39,
    QUEUE_DOWNLOAD_END = 41,
    QUEUE_COMBINE_BEGIN = 42,
    QUEUE_COMBINING = 43,
    QUEUE_COMBINE_END = 44,
    QUEUE_UNZIP_BEGIN = 45,
    QUEUE_UNZIPPING = 46,
    QUEUE_UNZIP_END = 47,
    QUEUE_CLEARING = 52,
    QUEUE_PROGRESS = 55,
    QUEUE_FAIL = 56,
    QUEUE_CANCEL = 57,
    QUEUE_THREAD_ENTER = 58,
    QUEUE_THREAD_EXIT = 59,
};

// One event, passed by value. A raiser fills only the fields its event uses;
// the others are zero. The text pointers are borrowed: valid only while the
// listener runs, so a listener that keeps a text copies it.
struct NorvEventParams {
    NorvEventType type = MISSION_START;
    int32_t id = 0;
    double reserved = 0;
    double percent = 0;
    int64_t sampleBytes = 0;
    int64_t current = 0;
    int64_t total = 0;
    const wchar_t* text = nullptr;
    const wchar_t* actual = nullptr;
    const wchar_t* expected = nullptr;
    const wchar_t* error = nullptr;
};

// Shared by missions and queues; the names double as the launcher's status
// text keys ("STATUS_" + name).
enum NorvMissionStatus : int32_t {
    NONE = 0,
    WAITING,
    ACCESSSING,
    ACCESSED,
    TESTING,
    TESTED,
    DOWNLOADING,
    DOWNLOADED,
    COMBINING,
    COMBINED,
    CLEARING,
    CLEARED,
    CHECKING,
    FINISHED,
    PAUSING,
    PAUSED,
    CANCELING,
    CANCELED,
    FAILED,
    CHECKFAILED,
    UNZIPGO,
    UNZIPPING,
    UNZIPPED,
    INSTALLGO,
    INSTALLING,
    INSTALLED,
    SUCCEED,
};

inline constexpr int NORV_MISSION_STATUS_COUNT = 27;

// The status's name ("NONE" ... "SUCCEED"); an empty text for a value outside
// the 27 statuses. Any thread.
NORVCORE_API const wchar_t* NorvMissionStatusName(int32_t status);

// The event kind's name ("MISSION_START" ...); an empty text for a value that
// is not raised or out of range. Any thread.
NORVCORE_API const wchar_t* NorvEventTypeName(int32_t type);
