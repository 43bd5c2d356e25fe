/*
 * Chooses the report store from --db and --reports: both together is a usage error, --reports
 * selects PostgreSQL, otherwise SQLite at --db or kDefaultReportDatabase.
 */
#include "cli/report_store_option.h"

#include "command/command_error.h"

namespace kestrow::server {

ReportStoreLocation reportStoreLocation(const CommandOptions& given) {
    const std::optional<std::string> file = given.value(kDatabaseOption);
    const std::optional<std::string> url = given.value(kReportsOption);
    if (file && url) throw UsageError("--db and --reports name two stores: give one");
    if (url) return ReportStoreLocation::postgresql(*url);
    return ReportStoreLocation::sqlite(file.value_or(kDefaultReportDatabase));
}

}  // namespace kestrow::server
