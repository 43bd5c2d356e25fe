// The report database named on a command line: --db FILE (SQLite, the
// default kestrow-reports.db) or --reports postgresql://... (PostgreSQL).
#pragma once

#include "command/command_options.h"
#include "store/report_store.h"

namespace kestrow::server {

// The option names, for the lists of known options.
inline constexpr char kDatabaseOption[] = "db";
inline constexpr char kReportsOption[] = "reports";

// Throws UsageError when both are given, or --reports is no PostgreSQL URL.
ReportStoreLocation reportStoreLocation(const CommandOptions& given);

}  // namespace kestrow::server
