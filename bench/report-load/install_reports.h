// The reports one launcher posts for one install of a package, in order, as
// the launcher sends them: Start, the progress of each part, downloaded,
// joined, part files deleted, extracted, setup started, closed. Some
// installs fail on the way and some crash, so that the reports page has
// failures and crash reports to show.
#pragma once

#include <string>
#include <vector>

namespace reportload {

struct PlannedReport {
    bool crash = false;  // a crash report with a small dump instead of an event
    int event = 0, param = 0, param2 = 0;
    std::string msg;  // empty: no msg field
    // Names the report within its install; "<pc> <identity>" is unique in
    // a run, so that the count check can find each report in the store.
    std::string identity() const;
};

// Launcher `number` of a run: every 10th fails its MD5 check on part 2,
// every 25th crashes after the download.
std::vector<PlannedReport> installReports(int number, int parts);

}  // namespace reportload
