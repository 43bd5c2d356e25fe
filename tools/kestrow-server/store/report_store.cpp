#include "store/report_store.h"

#include "command/command_error.h"
#include "store/postgres_report_store.h"
#include "store/sqlite_report_store.h"

namespace kestrow::server {

ReportStoreLocation ReportStoreLocation::sqlite(const std::filesystem::path& file) {
    return {Kind::SQLite, file.string()};
}

ReportStoreLocation ReportStoreLocation::postgresql(const std::string& url) {
    if (!url.starts_with("postgresql://") && !url.starts_with("postgres://"))
        throw UsageError("--reports must be a postgresql:// URL");
    return {Kind::PostgreSQL, url};
}

std::string ReportStoreLocation::shown() const {
    if (kind == Kind::SQLite) return target;
    // "postgresql://user:secret@host/db" shows as "postgresql://user@host/db".
    const size_t authority = target.find("://") + 3;
    const size_t at = target.find('@', authority);
    const size_t slash = target.find('/', authority);
    if (at == std::string::npos || (slash != std::string::npos && at > slash)) return target;
    const size_t colon = target.find(':', authority);
    if (colon == std::string::npos || colon > at) return target;
    return target.substr(0, colon) + target.substr(at);
}

std::unique_ptr<ReportStore> openReportStore(const ReportStoreLocation& location,
                                             ReportStore::Access access) {
    if (location.kind == ReportStoreLocation::Kind::PostgreSQL)
        return std::make_unique<PostgresReportStore>(location, access);
    return std::make_unique<SqliteReportStore>(location.target, access);
}

}  // namespace kestrow::server
