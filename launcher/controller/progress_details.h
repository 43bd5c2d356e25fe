// Where a download is and how long it takes, in words, beside the status line:
// the stage of the work and the time left, from catalogue texts whose %1 and
// %2 stand for numbers. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "norvcore/norv_event.h"

enum class DownloadStage { None, Checking, Downloading, Verifying, Joining, Extracting };

// The stage that a part's status stands for while the queue reports its
// progress: its size being asked or its ranges probed is checking, its
// transfer downloading, its joining, clearing and digest check verifying.
DownloadStage StageOfPart(NorvMissionStatus status);

// The catalogue key of a stage; nullptr for None.
const wchar_t* StageKey(DownloadStage stage);

// `pattern` with every %1 replaced by `first` and every %2 by `second`.
std::wstring FillIn(const std::wstring& pattern, const std::wstring& first,
                    const std::wstring& second = {});

// How a time left is said: the catalogue key and its numbers. Rounded up:
// under a minute to five seconds, under an hour to whole minutes, else hours
// and minutes.
struct TimeLeftWords {
    const wchar_t* key = nullptr;
    int64_t first = 0;
    int64_t second = 0;
};
TimeLeftWords TimeLeftInWords(double seconds);
