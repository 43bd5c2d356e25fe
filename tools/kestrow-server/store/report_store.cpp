#include "store/report_store.h"

#include <sqlite3.h>

#include "cli/command_error.h"

namespace kestrow::server {

namespace {

// The time of arrival as the database itself reads the clock, in UTC with
// milliseconds.
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS event_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  peer TEXT NOT NULL,
  pid TEXT, version TEXT, event INTEGER NOT NULL, param INTEGER, param2 INTEGER,
  logid TEXT, pc TEXT, mac TEXT, debug INTEGER, msg TEXT);
CREATE TABLE IF NOT EXISTS crash_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  peer TEXT NOT NULL,
  pid TEXT, mac TEXT, version TEXT, pc TEXT, dump_name TEXT, dump BLOB);
)sql";

constexpr int kBusyWaitMilliseconds = 5000;

// One prepared statement; failures throw CommandError naming the database.
class Statement {
  public:
    Statement(sqlite3* database, const char* sql, const std::filesystem::path& file)
        : database(database), file(file) {
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL's "?1".
    void bind(int index, const ReportField& text) {
        const int result = text
                               ? sqlite3_bind_text(statement, index, text->data(),
                                                   static_cast<int>(text->size()), SQLITE_TRANSIENT)
                               : sqlite3_bind_null(statement, index);
        if (result != SQLITE_OK) fail();
    }
    void bind(int index, int64_t number) {
        if (sqlite3_bind_int64(statement, index, number) != SQLITE_OK) fail();
    }
    void bindBlob(int index, const std::optional<std::string>& bytes) {
        const int result = bytes ? sqlite3_bind_blob64(statement, index, bytes->data(),
                                                       bytes->size(), SQLITE_TRANSIENT)
                                 : sqlite3_bind_null(statement, index);
        if (result != SQLITE_OK) fail();
    }

    // True while a row is at hand; false once the statement has run.
    bool step() {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) fail();
        return false;
    }

    // Columns count from 0.
    ReportField text(int column) const {
        const auto* bytes = sqlite3_column_text(statement, column);
        if (!bytes) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    std::optional<std::string> blob(int column) const {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return std::string(bytes ? bytes : "",
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    bool isNull(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(statement, column); }

  private:
    [[noreturn]] void fail() const {
        throw CommandError("report database " + file.string() + ": " + sqlite3_errmsg(database));
    }

    sqlite3* database;
    const std::filesystem::path& file;
    sqlite3_stmt* statement = nullptr;
};

// The first three columns of a listing: id, received_at, peer.
void readArrival(const Statement& row, ReportArrival& arrival) {
    arrival.id = row.integer(0);
    arrival.receivedAt = row.text(1).value_or("");
    arrival.peer = row.text(2).value_or("");
}

}  // namespace

void ReportStore::Close::operator()(sqlite3* database) const { sqlite3_close(database); }

ReportStore::ReportStore(const std::filesystem::path& file, Access access) : file(file) {
    std::error_code error;
    if (access == Access::Read && !std::filesystem::exists(file, error))
        throw CommandError("there is no report database at " + file.string());
    const int flags = access == Access::Record ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                               : SQLITE_OPEN_READONLY;
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &opened, flags, nullptr);
    database.reset(opened);
    if (result != SQLITE_OK)
        throw CommandError("cannot open the report database " + file.string() + ": " +
                           (opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result)));
    // A listing may read while the server writes: each waits for the other.
    sqlite3_busy_timeout(database.get(), kBusyWaitMilliseconds);
    if (access == Access::Record) {
        char* error = nullptr;
        if (sqlite3_exec(database.get(), kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string reason = error ? error : "unknown failure";
            sqlite3_free(error);
            throw CommandError("cannot set up the report database " + file.string() + ": " +
                               reason);
        }
        return;
    }
    Statement tables(database.get(),
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                     "name IN ('event_reports', 'crash_reports')",
                     file);
    if (!tables.step() || tables.integer(0) != 2)
        throw CommandError(file.string() + " is no report database of kestrow-server");
}

ReportStore::~ReportStore() = default;

int64_t ReportStore::recordEvent(const EventReport& report) {
    std::lock_guard guard(lock);
    Statement insert(database.get(),
                     "INSERT INTO event_reports (peer, pid, version, event, param, param2, logid, "
                     "pc, mac, debug, msg) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                     file);
    insert.bind(1, report.peer);
    insert.bind(2, report.pid);
    insert.bind(3, report.version);
    insert.bind(4, int64_t{report.event});
    insert.bind(5, report.param);
    insert.bind(6, report.param2);
    insert.bind(7, report.logid);
    insert.bind(8, report.pc);
    insert.bind(9, report.mac);
    insert.bind(10, report.debug);
    insert.bind(11, report.msg);
    insert.step();
    return sqlite3_last_insert_rowid(database.get());
}

int64_t ReportStore::recordCrash(const CrashReport& report,
                                 const std::optional<std::string>& dump) {
    std::lock_guard guard(lock);
    Statement insert(database.get(),
                     "INSERT INTO crash_reports (peer, pid, mac, version, pc, dump_name, dump) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     file);
    insert.bind(1, report.peer);
    insert.bind(2, report.pid);
    insert.bind(3, report.mac);
    insert.bind(4, report.version);
    insert.bind(5, report.pc);
    insert.bind(6, report.dumpName);
    insert.bindBlob(7, dump);
    insert.step();
    return sqlite3_last_insert_rowid(database.get());
}

std::vector<EventReport> ReportStore::eventReports(const std::optional<std::string>& pid) const {
    std::lock_guard guard(lock);
    Statement select(database.get(),
                     "SELECT id, received_at, peer, event, pid, version, param, param2, logid, pc, "
                     "mac, debug, msg FROM event_reports WHERE ?1 IS NULL OR pid = ?1 ORDER BY id",
                     file);
    select.bind(1, pid);
    std::vector<EventReport> reports;
    while (select.step()) {
        EventReport report;
        readArrival(select, report);
        report.event = static_cast<int32_t>(select.integer(3));
        report.pid = select.text(4);
        report.version = select.text(5);
        report.param = select.text(6);
        report.param2 = select.text(7);
        report.logid = select.text(8);
        report.pc = select.text(9);
        report.mac = select.text(10);
        report.debug = select.text(11);
        report.msg = select.text(12);
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<CrashReport> ReportStore::crashReports(const std::optional<std::string>& pid) const {
    std::lock_guard guard(lock);
    Statement select(database.get(),
                     "SELECT id, received_at, peer, pid, mac, version, pc, dump_name, length(dump) "
                     "FROM crash_reports WHERE ?1 IS NULL OR pid = ?1 ORDER BY id",
                     file);
    select.bind(1, pid);
    std::vector<CrashReport> reports;
    while (select.step()) {
        CrashReport report;
        readArrival(select, report);
        report.pid = select.text(3);
        report.mac = select.text(4);
        report.version = select.text(5);
        report.pc = select.text(6);
        report.dumpName = select.text(7);
        if (!select.isNull(8)) report.dumpSize = static_cast<uint64_t>(select.integer(8));
        reports.push_back(std::move(report));
    }
    return reports;
}

std::optional<std::string> ReportStore::crashDump(int64_t id) const {
    std::lock_guard guard(lock);
    Statement select(database.get(), "SELECT dump FROM crash_reports WHERE id = ?1", file);
    select.bind(1, id);
    if (!select.step()) return std::nullopt;
    return select.blob(0);
}

}  // namespace kestrow::server
