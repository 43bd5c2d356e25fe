/*
 * Keeps server reports in one SQLite file. Opened for recording, the constructor creates the file
 * if needed, switches it to write-ahead logging and applies schema migrations in one immediate
 * transaction; opened for reading, it only checks that both report tables exist. Every query goes
 * through the local Statement wrapper, which turns any SQLite failure into a CommandError naming
 * the file. write() stores a whole batch in one transaction: it inserts event rows, then crash
 * rows that reserve a zero blob, and streams each crash dump from its spooled file into that blob.
 * The listing, dump and funnel methods read back with plain SELECTs.
 */
#include "store/sqlite_report_store.h"

#include <sqlite3.h>

#include "command/command_error.h"
#include "store/schema_migrations.h"

namespace kestrow::server {

namespace {

// A listing, the reports page and the writer wait for each other this long.
constexpr int kBusyWaitMilliseconds = 5000;

// One prepared statement; failures throw CommandError naming the database.
class Statement {
  public:
    // Prepares `sql` on `database`, where -1 means the text runs to its terminating null. On
    // failure the handle stays null, and finalizing a null handle in the destructor does nothing.
    Statement(sqlite3* database, const char* sql, const std::filesystem::path& file)
        : database(database), file(file) {
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(statement); }
    // Not copyable, because each copy would finalize the same statement handle in its destructor.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL's "?1".
    void bind(int index, const std::optional<std::string>& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so `text` need not outlive the call. An
        // empty optional binds SQL NULL.
        const int result = text
                               ? sqlite3_bind_text(statement, index, text->data(),
                                                   static_cast<int>(text->size()), SQLITE_TRANSIENT)
                               : sqlite3_bind_null(statement, index);
        if (result != SQLITE_OK) fail();
    }
    void bind(int index, int64_t number) {
        if (sqlite3_bind_int64(statement, index, number) != SQLITE_OK) fail();
    }
    // A blob of `size` zero bytes, to be written in place with writeBlob().
    void bindZeroBlob(int index, const std::optional<uint64_t>& size) {
        // The zero blob reserves `size` bytes in the row without building them in memory. An empty
        // optional stores NULL, so a crash without a dump later reads back with no dump size.
        const int result = size ? sqlite3_bind_zeroblob64(statement, index, *size)
                                : sqlite3_bind_null(statement, index);
        if (result != SQLITE_OK) fail();
    }

    // True while a row is at hand; false once the statement has run.
    bool step() {
        // Any result other than a row or the end throws, such as a busy timeout that ran out.
        // Callers loop while this returns true to read each row.
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) return true;
        if (result != SQLITE_DONE) fail();
        return false;
    }
    // Ready to run again with new parameters.
    void reset() {
        // Bindings are cleared after the reset, so any parameter left unbound on the next run is
        // NULL and never the previous report's value.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

    // Columns count from 0.
    std::optional<std::string> text(int column) const {
        // A NULL column gives a null pointer and so an empty optional. The byte count is taken
        // after the text conversion, so it is the length of the text form.
        const auto* bytes = sqlite3_column_text(statement, column);
        if (!bytes) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    std::optional<std::string> blob(int column) const {
        // The type is tested first because a zero-length blob also gives a null pointer. That case
        // yields an empty string rather than no dump.
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return std::string(bytes ? bytes : "",
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    bool isNull(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(statement, column); }

  private:
    // Reads the connection's latest error message, so it is only meaningful when called right
    // after the failing call.
    [[noreturn]] void fail() const {
        throw CommandError("report database " + file.string() + ": " + sqlite3_errmsg(database));
    }

    sqlite3* database;
    // Held by reference, so a Statement must not outlive the path it was given. Every Statement
    // here is given the store's own `file` member.
    const std::filesystem::path& file;
    sqlite3_stmt* statement = nullptr;
};

// The first three columns of a listing: id, received_at, peer.
void readArrival(const Statement& row, ReportArrival& arrival) {
    arrival.id = row.integer(0);
    // A NULL received_at or peer becomes an empty string rather than an empty optional.
    arrival.receivedAt = row.text(1).value_or("");
    arrival.peer = row.text(2).value_or("");
}

// A launcher within a day: its computer name and network address.
constexpr char kLauncher[] = "coalesce(pc, '') || char(10) || coalesce(mac, '')";

}  // namespace

void SqliteReportStore::Close::operator()(sqlite3* database) const { sqlite3_close(database); }

SqliteReportStore::SqliteReportStore(const std::filesystem::path& file, Access access)
    : file(file) {
    std::error_code error;
    // The existence check comes first because a read-only open never creates the file, and this
    // gives a plainer message. The error_code form of exists() returns false instead of throwing
    // when the file cannot be examined.
    if (access == Access::Read && !std::filesystem::exists(file, error))
        throw CommandError("there is no report database at " + file.string());
    const int flags = access == Access::Record ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                               : SQLITE_OPEN_READONLY;
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &opened, flags, nullptr);
    // The handle is taken over before the result is checked, because sqlite3_open_v2 can hand back
    // a connection even when it fails. The error message is read from that connection, and the
    // unique_ptr closes it as the exception leaves.
    database.reset(opened);
    if (result != SQLITE_OK)
        throw CommandError("cannot open the report database " + file.string() + ": " +
                           (opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result)));
    // From here on, each statement on this connection waits up to kBusyWaitMilliseconds for
    // another connection's lock before it fails with a busy error.
    sqlite3_busy_timeout(database.get(), kBusyWaitMilliseconds);
    if (access == Access::Record) {
        // Only the recording side sets journal_mode, and write-ahead logging stays set in the file
        // itself. Readers opened later can then read while the writer writes.
        execute("PRAGMA journal_mode = WAL", "set up");
        migrate();
        return;
    }
    // A read-only connection cannot migrate, so a file that lacks either report table is refused
    // here rather than failing on the first query.
    Statement tables(database.get(),
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                     "name IN ('event_reports', 'crash_reports')",
                     file);
    // count(*) always yields one row, and its value must be exactly 2: one match for each named
    // table.
    if (!tables.step() || tables.integer(0) != 2)
        throw CommandError(file.string() + " is no report database of kestrow-server");
}

SqliteReportStore::~SqliteReportStore() = default;

// Runs SQL that returns no rows. `doing` is used in the message, as in "cannot set up the report
// database …: reason". SQLite's message is copied, then freed before the throw.
void SqliteReportStore::execute(const char* sql, const std::string& doing) {
    char* error = nullptr;
    if (sqlite3_exec(database.get(), sql, nullptr, nullptr, &error) == SQLITE_OK) return;
    const std::string reason = error ? error : "unknown failure";
    sqlite3_free(error);
    throw CommandError("cannot " + doing + " the report database " + file.string() + ": " + reason);
}

// Opens the dump column of `row` for writing (flag 1) and overwrites the zero blob that write()
// reserved. A blob write cannot grow the blob, so the reserved length must equal the dump's size.
void SqliteReportStore::writeDump(int64_t row, const SpooledDump& dump) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(database.get(), "main", "crash_reports", "dump", row, 1, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        throw CommandError("report database " + file.string() + ": " +
                           sqlite3_errmsg(database.get()));
    }
    // From here on, the blob is closed on every way out, including a CommandError thrown by
    // readPieces or by the lambda below.
    std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> closing(blob, sqlite3_blob_close);
    // Pieces arrive in order, so advancing by each piece's size lays the dump down without gaps.
    // With kReadPiece at 1 MiB, a 2.5 MiB dump is written at offsets 0, 1048576 and 2097152.
    int offset = 0;
    dump.readPieces([&](std::string_view piece) {
        if (sqlite3_blob_write(blob, piece.data(), static_cast<int>(piece.size()), offset) !=
            SQLITE_OK)
            throw CommandError("report database " + file.string() + ": " +
                               sqlite3_errmsg(database.get()));
        offset += static_cast<int>(piece.size());
    });
}

void SqliteReportStore::migrate() {
    // IMMEDIATE: a second server starting on the same file waits here
    // rather than applying the same migration twice.
    execute("BEGIN IMMEDIATE", "set up");
    try {
        execute(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
            "name TEXT NOT NULL, applied_at TEXT NOT NULL "
            "DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
            "set up");
        // The version is read inside the immediate transaction, so it cannot change before the
        // loop runs. An empty table gives 0, which applies every migration.
        Statement applied(database.get(), "SELECT coalesce(max(version), 0) FROM schema_migrations",
                          file);
        applied.step();
        const int64_t current = applied.integer(0);
        for (const SchemaMigration& migration : migrationsFor("sqlite")) {
            // Each migration newer than the highest recorded version runs and is recorded in the
            // same transaction. A failure therefore rolls back both the schema change and its
            // record.
            if (migration.version <= current) continue;
            execute(migration.sql, std::string("migrate (") + migration.name + ")");
            Statement note(database.get(),
                           "INSERT INTO schema_migrations (version, name) VALUES (?1, ?2)", file);
            note.bind(1, int64_t{migration.version});
            note.bind(2, std::string(migration.name));
            note.step();
        }
        execute("COMMIT", "set up");
    } catch (...) {
        // The rollback's own result is ignored, so the exception that is rethrown is the original
        // one.
        sqlite3_exec(database.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteReportStore::write(const ReportBatch& batch) {
    // BEGIN IMMEDIATE takes the write lock at the start. The batch then lands whole or not at all,
    // while WAL readers keep reading the last committed state.
    execute("BEGIN IMMEDIATE", "write to");
    try {
        // With INSERT OR IGNORE, a row that breaks a constraint is skipped without failing the
        // batch, and its step changes no row.
        Statement event(database.get(),
                        "INSERT OR IGNORE INTO event_reports (report_key, received_at, peer, pid, "
                        "version, event, param, param2, logid, pc, mac, debug, msg) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                        file);
        // One prepared statement serves the whole loop. reset() after each step clears the
        // bindings for the next report.
        for (const EventReport& report : batch.events) {
            event.bind(1, report.key);
            event.bind(2, report.receivedAt);
            event.bind(3, report.peer);
            event.bind(4, report.pid);
            event.bind(5, report.version);
            event.bind(6, int64_t{report.event});
            event.bind(7, report.param);
            event.bind(8, report.param2);
            event.bind(9, report.logid);
            event.bind(10, report.pc);
            event.bind(11, report.mac);
            event.bind(12, report.debug);
            event.bind(13, report.msg);
            event.step();
            event.reset();
        }
        Statement crash(database.get(),
                        "INSERT OR IGNORE INTO crash_reports (report_key, received_at, peer, pid, "
                        "mac, version, pc, dump_name, dump) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                        file);
        for (const CrashUpload& upload : batch.crashes) {
            const CrashReport& report = upload.report;
            crash.bind(1, report.key);
            crash.bind(2, report.receivedAt);
            crash.bind(3, report.peer);
            crash.bind(4, report.pid);
            crash.bind(5, report.mac);
            crash.bind(6, report.version);
            crash.bind(7, report.pc);
            crash.bind(8, report.dumpName);
            // The insert reserves a zero blob exactly as long as the spooled dump, ready to be
            // filled in place by writeDump(). A missing dump stores NULL.
            crash.bindZeroBlob(
                9, upload.dump ? std::optional<uint64_t>(upload.dump->size()) : std::nullopt);
            crash.step();
            // The dump goes in piece by piece: never whole in memory.
            if (upload.dump && upload.dump->size() > 0 && sqlite3_changes(database.get()) == 1)
                writeDump(sqlite3_last_insert_rowid(database.get()), *upload.dump);
            crash.reset();
        }
        execute("COMMIT", "write to");
    } catch (...) {
        sqlite3_exec(database.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<EventReport> SqliteReportStore::eventReports(const std::optional<std::string>& pid) {
    // `?1 IS NULL OR pid = ?1` lists every report when no pid is given, and only that product's
    // reports otherwise, in id order.
    Statement select(database.get(),
                     "SELECT id, received_at, peer, event, pid, version, param, param2, logid, pc, "
                     "mac, debug, msg, report_key FROM event_reports "
                     "WHERE ?1 IS NULL OR pid = ?1 ORDER BY id",
                     file);
    select.bind(1, pid);
    std::vector<EventReport> reports;
    while (select.step()) {
        EventReport report;
        readArrival(select, report);
        // The event is stored as an integer and narrowed to 32 bits. Column indexes follow the
        // SELECT list, not the struct's field order.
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
        // A NULL report_key becomes an empty key.
        report.key = select.text(13).value_or("");
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<CrashReport> SqliteReportStore::crashReports(const std::optional<std::string>& pid) {
    // length(dump) gives the dump's size without copying its bytes. It is NULL when there is no
    // dump, which leaves dumpSize unset.
    Statement select(
        database.get(),
        "SELECT id, received_at, peer, pid, mac, version, pc, dump_name, length(dump), "
        "report_key FROM crash_reports WHERE ?1 IS NULL OR pid = ?1 ORDER BY id",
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
        report.key = select.text(9).value_or("");
        reports.push_back(std::move(report));
    }
    return reports;
}

// A missing row and a row with a NULL dump both give an empty optional. Otherwise the whole blob
// is copied into memory.
std::optional<std::string> SqliteReportStore::crashDump(int64_t id) {
    Statement select(database.get(), "SELECT dump FROM crash_reports WHERE id = ?1", file);
    select.bind(1, id);
    if (!select.step()) return std::nullopt;
    return select.blob(0);
}

// Three grouped queries feed one FunnelBuilder. Each query is keyed by pid and day, where the day
// is the first ten characters of the UTC timestamp (its YYYY-MM-DD part).
std::vector<FunnelDay> SqliteReportStore::funnel(const std::string& firstDay) {
    FunnelBuilder builder;
    // Launchers are counted as distinct pc and mac pairs joined by a line feed, so one machine
    // reporting the same event several times a day counts once. coalesce keeps a missing field
    // from turning the whole key NULL, which count(DISTINCT) would skip.
    const std::string steps =
        std::string("SELECT pid, substr(received_at, 1, 10) AS day, event, count(DISTINCT ") +
        kLauncher +
        ") FROM event_reports WHERE event IN (1, 7, 22, 23) AND received_at >= ?1 "
        "GROUP BY pid, day, event";
    Statement launchers(database.get(), steps.c_str(), file);
    // received_at >= firstDay compares text. Timestamps are fixed-width UTC, so a bare day sorts
    // before every timestamp of that day and matches from its midnight.
    launchers.bind(1, firstDay);
    while (launchers.step())
        builder.addLaunchers(launchers.text(0), launchers.text(1).value_or(""),
                             static_cast<int32_t>(launchers.integer(2)), launchers.integer(3));

    // Event 18 rows are also grouped by msg, so each distinct text gets its own count per product
    // and day.
    Statement failures(database.get(),
                       "SELECT pid, substr(received_at, 1, 10) AS day, msg, count(*) "
                       "FROM event_reports WHERE event = 18 AND received_at >= ?1 "
                       "GROUP BY pid, day, msg",
                       file);
    failures.bind(1, firstDay);
    while (failures.step())
        builder.addFailures(failures.text(0), failures.text(1).value_or(""), failures.text(2),
                            failures.integer(3));

    // Every crash row counts here, with no per-launcher distinction.
    Statement crashes(database.get(),
                      "SELECT pid, substr(received_at, 1, 10) AS day, count(*) "
                      "FROM crash_reports WHERE received_at >= ?1 GROUP BY pid, day",
                      file);
    crashes.bind(1, firstDay);
    while (crashes.step())
        builder.addCrashes(crashes.text(0), crashes.text(1).value_or(""), crashes.integer(2));
    return builder.days();
}

}  // namespace kestrow::server
