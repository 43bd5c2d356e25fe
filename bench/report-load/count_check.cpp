/*
 * Compares the reports a load run had accepted with what the store holds for one product id.
 * storedReports renders each stored event and crash into the same "<pc> <identity>" text as the
 * accepted list. checkCounts polls the store until it holds at least as many reports or the
 * patience runs out. It then counts duplicates, missing and unexpected reports from a tally map.
 */
#include "count_check.h"

#include <map>
#include <thread>

#include "install_reports.h"

namespace reportload {

namespace {

std::vector<std::string> storedReports(kestrow::server::ReportStore& store,
                                       const std::string& pid) {
    std::vector<std::string> found;
    for (const auto& event : store.eventReports(pid)) {
        // Absent params read as 0 and an absent message as empty, matching how PlannedReport
        // renders them.
        PlannedReport report{false, event.event, std::stoi(event.param.value_or("0")),
                             std::stoi(event.param2.value_or("0")), event.msg.value_or("")};
        found.push_back(event.pc.value_or("") + " " + report.identity());
    }
    for (const auto& crash : store.crashReports(pid)) {
        // Crashes render as "crash" whatever they hold, so two crashes with the same pc look
        // identical.
        PlannedReport report;
        report.crash = true;
        found.push_back(crash.pc.value_or("") + " " + report.identity());
    }
    return found;
}

}  // namespace

CountCheck checkCounts(const kestrow::server::ReportStoreLocation& location, const std::string& pid,
                       const std::vector<std::string>& acceptedReports,
                       std::chrono::seconds patience) {
    const auto store =
        kestrow::server::openReportStore(location, kestrow::server::ReportStore::Access::Read);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<std::string> stored = storedReports(*store, pid);
    // Polls every 200 ms; the loop stops once the count is reached, even if extra reports are
    // among those stored.
    while (stored.size() < acceptedReports.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stored = storedReports(*store, pid);
    }
    // Every accepted report is unique in its run (install_reports.h).
    std::map<std::string, size_t> times;
    for (const std::string& report : stored) ++times[report];
    CountCheck check;
    check.stored = stored.size();
    // Each distinct report adds its count minus one; for example, one report stored three times
    // adds 2.
    for (const auto& [report, count] : times) check.duplicated += count - 1;
    // Every match removes its key, so what remains was stored but not accepted; an accepted report
    // listed twice counts as missing the second time.
    for (const std::string& report : acceptedReports) {
        const auto found = times.find(report);
        if (found == times.end())
            ++check.missing;
        else
            times.erase(found);
    }
    check.unexpected = times.size();
    return check;
}

}  // namespace reportload
