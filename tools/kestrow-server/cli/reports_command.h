// `kestrow-server reports`: lists what the server recorded, or saves the dump
// of one crash report.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrow::server {

// With --db FILE (default kestrow-reports.db) or --reports URL (PostgreSQL),
// and the optional --pid ID,
// writes every event report and then every crash report, one line each in
// arrival order (report_listing.h), to `out`. With --dump ID --out FILE,
// writes the dump of crash report ID to FILE instead and says so on `out`.
// Throws UsageError for a wrong command line and CommandError for a missing
// database, report or dump, or a file that cannot be written.
void runReports(const std::vector<std::string>& args, std::ostream& out);

}  // namespace kestrow::server
