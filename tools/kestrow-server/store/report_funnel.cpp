#include "store/report_funnel.h"

namespace kestrow::server {

FunnelDay& FunnelBuilder::dayOf(const std::optional<std::string>& pid, const std::string& day) {
    FunnelDay& entry = byProductAndDay[{pid, day}];
    entry.pid = pid;
    entry.day = day;
    return entry;
}

void FunnelBuilder::addLaunchers(const std::optional<std::string>& pid, const std::string& day,
                                 int32_t event, int64_t launchers) {
    FunnelDay& entry = dayOf(pid, day);
    switch (event) {
        case kStartedEvent:
            entry.started += launchers;
            break;
        case kDownloadedEvent:
            entry.downloaded += launchers;
            break;
        case kExtractedEvent:
            entry.extracted += launchers;
            break;
        case kSetupStartedEvent:
            entry.setupStarted += launchers;
            break;
        default:
            break;
    }
}

void FunnelBuilder::addFailures(const std::optional<std::string>& pid, const std::string& day,
                                const std::optional<std::string>& text, int64_t reports) {
    dayOf(pid, day).failures[text] += reports;
}

void FunnelBuilder::addCrashes(const std::optional<std::string>& pid, const std::string& day,
                               int64_t reports) {
    dayOf(pid, day).crashes += reports;
}

std::vector<FunnelDay> FunnelBuilder::days() const {
    std::vector<FunnelDay> all;
    all.reserve(byProductAndDay.size());
    for (const auto& [where, day] : byProductAndDay) all.push_back(day);
    return all;
}

}  // namespace kestrow::server
