/*
 * Provides the store fixtures by driving a helper script whose path comes from TEMPORARY_POSTGRES:
 * TemporaryPostgres runs it to create, stop, start and remove a PostgreSQL server kept in a
 * folder. TestReportStore picks either an SQLite file in the sandbox or such a server, and opens
 * the store through the store library. The script's create command prints the folder on its first
 * line and the server URL on its second.
 */
#include "report_store_fixture.h"

#include <sstream>
#include <stdexcept>

#include "support/shell_command.h"

namespace servertest {

namespace {

std::string runScript(const std::string& arguments) {
    // Its complaints go to the test's standard error, where they are seen.
    return testsupport::shellOutput(testsupport::shellQuoted(TEMPORARY_POSTGRES) + " " + arguments);
}

}  // namespace

std::string storeName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::SQLite ? "SQLite" : "PostgreSQL";
}

TemporaryPostgres::TemporaryPostgres() {
    std::istringstream lines(runScript("create"));
    std::getline(lines, folder);
    std::getline(lines, serverUrl);
    if (!serverUrl.starts_with("postgresql://"))
        throw std::runtime_error("no temporary PostgreSQL server (scripts/temporary-postgres)");
}

// The folder is shell-quoted, so a path with spaces reaches the script as one argument.
TemporaryPostgres::~TemporaryPostgres() { runScript("remove " + testsupport::shellQuoted(folder)); }

void TemporaryPostgres::stop() { runScript("stop " + testsupport::shellQuoted(folder)); }

void TemporaryPostgres::start() { runScript("start " + testsupport::shellQuoted(folder)); }

// SQLite leaves server null, which is what postgres() then returns.
TestReportStore::TestReportStore(StoreKind kind, const std::filesystem::path& sandbox) {
    if (kind == StoreKind::SQLite) {
        where = kestrow::server::ReportStoreLocation::sqlite(sandbox / "reports.db");
        return;
    }
    server = std::make_unique<TemporaryPostgres>();
    where = kestrow::server::ReportStoreLocation::postgresql(server->url());
}

std::unique_ptr<kestrow::server::ReportStore> TestReportStore::open(
    kestrow::server::ReportStore::Access access) const {
    return kestrow::server::openReportStore(where, access);
}

// Gives, for example, {"--db", "<sandbox>/reports.db"} for SQLite, or {"--reports", the server's
// URL} for PostgreSQL.
std::vector<std::string> TestReportStore::commandLine() const {
    if (where.kind == kestrow::server::ReportStoreLocation::Kind::SQLite)
        return {"--db", where.target};
    return {"--reports", where.target};
}

}  // namespace servertest
