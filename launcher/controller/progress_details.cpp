/*
 * Turns a part's engine status and a time left into catalogue keys and numbers, which FillIn then
 * puts into the catalogue text's %1 and %2.
 */
#include "controller/progress_details.h"

#include <cmath>

#include "settings/text_keys.h"

// Size queries, range probes and any status not listed here count as Checking; this mapping never
// yields Joining or Extracting.
DownloadStage StageOfPart(NorvMissionStatus status) {
    switch (status) {
        case TESTED:
        case DOWNLOADING:
        case DOWNLOADED:
            return DownloadStage::Downloading;
        case COMBINING:
        case COMBINED:
        case CLEARING:
        case CLEARED:
        case CHECKING:
        case FINISHED:
            return DownloadStage::Verifying;
        default:
            return DownloadStage::Checking;
    }
}

const wchar_t* StageKey(DownloadStage stage) {
    switch (stage) {
        case DownloadStage::Checking:
            return text_keys::STAGE_CHECKING;
        case DownloadStage::Downloading:
            return text_keys::STAGE_DOWNLOADING;
        case DownloadStage::Verifying:
            return text_keys::STAGE_VERIFYING;
        case DownloadStage::Joining:
            return text_keys::STAGE_JOINING;
        case DownloadStage::Extracting:
            return text_keys::STAGE_EXTRACTING;
        case DownloadStage::None:
            break;
    }
    return nullptr;
}

std::wstring FillIn(const std::wstring& pattern, const std::wstring& first,
                    const std::wstring& second) {
    std::wstring filled;
    // Markers are read from the pattern only, so a %1 inside `first` is not replaced again; any
    // other %, or a % ending the pattern, is kept as it is.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool marker = pattern[i] == L'%' && i + 1 < pattern.size() &&
                            (pattern[i + 1] == L'1' || pattern[i + 1] == L'2');
        if (marker) {
            filled += pattern[i + 1] == L'1' ? first : second;
            ++i;
        } else {
            filled += pattern[i];
        }
    }
    return filled;
}

TimeLeftWords TimeLeftInWords(double seconds) {
    // Anything under one second counts as one second; for example, 42.1 s becomes 43, then 45
    // seconds.
    const auto whole = static_cast<int64_t>(std::ceil(std::max(seconds, 1.0)));
    const int64_t fives = (whole + 4) / 5 * 5;
    if (fives < 60) return {text_keys::TIME_LEFT_SECONDS, fives, 0};
    // 57 s already rounded to 60 above, so it reads (57+59)/60 = 1 minute; 3601 s gives 61
    // minutes, which reads as 1 hour 1 minute.
    const int64_t minutes = (whole + 59) / 60;
    if (minutes < 60) return {text_keys::TIME_LEFT_MINUTES, minutes, 0};
    return {text_keys::TIME_LEFT_HOURS, minutes / 60, minutes % 60};
}
