/*
 * Implements the report store on PostgreSQL through libpq. The constructor connects; for Record
 * access it migrates the schema, otherwise it checks that both report tables exist. run()
 * reconnects when needed, binds typed parameters, and turns any failed statement into a
 * CommandError through fail(). write() inserts a batch in one transaction. The readers turn
 * text-format rows back into reports, decoding bytea columns. funnel() runs three grouped queries
 * from a given UTC day and hands their rows to a FunnelBuilder.
 */
#include "store/postgres_report_store.h"

#include <libpq-fe.h>

#include <algorithm>

#include "command/command_error.h"
#include "store/schema_migrations.h"

namespace kestrow::server {

namespace {

using Parameter = PostgresReportStore::Parameter;
using Type = Parameter::Type;

// The type numbers of the server's catalogue (pg_type) for the parameters.
constexpr Oid kByteaType = 17;
// The integer parameter is sent as int8 because the values are int64_t.
constexpr Oid kIntegerType = 20;  // int8
constexpr Oid kTextType = 25;
constexpr Oid kTimestampTzType = 1184;

// Rows per INSERT of a batch: well below the 65535 parameters a statement
// may carry.
constexpr size_t kRowsPerInsert = 1000;

// Servers that start together on an empty database take turns migrating it.
constexpr char kMigrationLock[] = "SELECT pg_advisory_xact_lock(7402137)";

// Time as the listing shows it, from the stored timestamptz.
constexpr char kArrivalTime[] =
    "to_char(received_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
// The day of arrival is taken in UTC, so one report always falls on the same day whatever the
// session time zone is.
constexpr char kDay[] = "to_char(received_at AT TIME ZONE 'UTC', 'YYYY-MM-DD')";
// Counts a launcher as its pc and mac bytes joined by a newline byte, with NULL treated as empty.
// The separator keeps pc "ab" with mac "c" apart from pc "a" with mac "bc".
constexpr char kLauncher[] =
    "coalesce(pc, ''::bytea) || '\\x0a'::bytea || coalesce(mac, ''::bytea)";

// Helpers that pair a value with the type run() binds it as; an empty optional becomes SQL NULL.
Parameter bytes(const std::optional<std::string>& value) { return {Type::Bytes, value}; }
Parameter text(const std::string& value) { return {Type::Text, value}; }
Parameter integer(int64_t value) { return {Type::Integer, std::to_string(value)}; }
Parameter time(const std::string& value) { return {Type::Time, value}; }

// libpq's messages may run over lines; a failure is told on one.
std::string oneLine(const std::string& message) {
    // Each run of newlines and tabs becomes one space, and spaces already in the message are kept.
    // For example, "ERROR:  x\n\tDETAIL\n" becomes "ERROR:  x DETAIL": the tab is dropped after
    // the space added for the newline, and the trailing space is trimmed.
    std::string line;
    for (const char c : message) {
        if (c != '\n' && c != '\t') {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// "($1, $2, ...), ($n+1, ...)" for `rows` rows of `columns` parameters.
std::string valueRows(size_t rows, size_t columns) {
    // Parameters are numbered straight across rows. valueRows(2, 3) gives "($1, $2, $3), ($4, $5,
    // $6)", which matches the flat parameter order that write() builds.
    std::string sql;
    size_t number = 1;
    for (size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ", (";
        for (size_t column = 0; column < columns; ++column)
            sql += (column == 0 ? "$" : ", $") + std::to_string(number++);
        sql += ")";
    }
    return sql;
}

// Text results: a value, or none for NULL.
std::optional<std::string> textValue(const PGresult* result, int row, int column) {
    // The string is built with the length libpq reports, so a binary value with zero bytes in it
    // (as crashDump reads) stays whole.
    if (PQgetisnull(result, row, column)) return std::nullopt;
    return std::string(PQgetvalue(result, row, column),
                       static_cast<size_t>(PQgetlength(result, row, column)));
}

// A bytea column in a text result ("\x4142..."): its bytes.
std::optional<std::string> byteaValue(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return std::nullopt;
    size_t length = 0;
    // Text-format bytea comes hex-escaped; PQunescapeBytea returns a new buffer that must be
    // released with PQfreemem once it has been copied.
    unsigned char* decoded = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column)), &length);
    if (!decoded) throw CommandError("report database: out of memory");
    std::string value(reinterpret_cast<const char*>(decoded), length);
    PQfreemem(decoded);
    return value;
}

int64_t integerValue(const PGresult* result, int row, int column) {
    // For a NULL, PQgetvalue returns an empty string and std::stoll then throws
    // std::invalid_argument, so a column that may be NULL is checked first, as crashReports does
    // for the dump length.
    return std::stoll(PQgetvalue(result, row, column));
}

// Used as the notice processor so that server notices are dropped instead of printed.
void ignoreNotice(void*, const char*) {}

}  // namespace

// Deleters for the unique_ptrs: a connection is closed with PQfinish and a result freed with
// PQclear.
void PostgresReportStore::Finish::operator()(pg_conn* connection) const { PQfinish(connection); }
void PostgresReportStore::Clear::operator()(pg_result* result) const { PQclear(result); }

PostgresReportStore::PostgresReportStore(const ReportStoreLocation& location, Access access)
    : location(location) {
    connect();
    if (access == Access::Record) {
        migrate();
        return;
    }
    // to_regclass yields NULL for a missing table, so the expression is true only when both tables
    // exist. A boolean in a text result reads "t" or "f".
    const Result tables =
        run("SELECT to_regclass('event_reports') IS NOT NULL AND "
            "to_regclass('crash_reports') IS NOT NULL");
    if (std::string(PQgetvalue(tables.get(), 0, 0)) != "t")
        throw CommandError(location.shown() + " holds no reports of kestrow-server");
}

PostgresReportStore::~PostgresReportStore() = default;

// Reports the libpq error of the current connection, flattened to one line, together with what was
// being attempted.
void PostgresReportStore::fail(const std::string& doing) const {
    throw CommandError("cannot " + doing + " the report database " + location.shown() + ": " +
                       oneLine(connection ? PQerrorMessage(connection.get()) : "no connection"));
}

void PostgresReportStore::connect() {
    // An existing connection that is still healthy is reused; a broken one is replaced by the
    // reset below, which closes the old connection through Finish.
    if (connection && PQstatus(connection.get()) == CONNECTION_OK) return;
    // Ahead of the URL, which may set them otherwise: give up on a server
    // that does not answer within seconds, and notice a connection whose
    // peer vanished, so that the writer retries rather than hangs.
    const char* const keywords[] = {"connect_timeout",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "application_name",
                                    "dbname",
                                    nullptr};
    const char* const values[] = {"5",    "10", "2", "3", "kestrow-server", location.target.c_str(),
                                  nullptr};
    // With expand_dbname set to 1, the dbname value can be a full connection string or URI. Its
    // settings then override the keywords listed before it.
    connection.reset(PQconnectdbParams(keywords, values, 1));
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) fail("reach");
    // "Already exists, skipping" and the like are no news to anybody.
    PQsetNoticeProcessor(connection.get(), ignoreNotice, nullptr);
    // Times are read and written in UTC.
    run("SET TIME ZONE 'UTC'");
}

PostgresReportStore::Result PostgresReportStore::run(const std::string& sql,
                                                     const std::vector<Parameter>& parameters,
                                                     bool binaryResult) {
    // Every statement goes through connect(), so a connection that dropped between calls is
    // reopened before the next statement.
    connect();
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Parameter& parameter : parameters) {
        switch (parameter.type) {
            case Type::Bytes:
                types.push_back(kByteaType);
                break;
            case Type::Text:
                types.push_back(kTextType);
                break;
            case Type::Integer:
                types.push_back(kIntegerType);
                break;
            case Type::Time:
                types.push_back(kTimestampTzType);
                break;
        }
        // The value pointers point into the caller's Parameter strings, which stay alive for the
        // whole PQexecParams call. A null pointer sends SQL NULL.
        values.push_back(parameter.value ? parameter.value->data() : nullptr);
        lengths.push_back(parameter.value ? static_cast<int>(parameter.value->size()) : 0);
        // Only bytes are sent in binary format, so they arrive without escaping. For text-format
        // parameters libpq ignores the lengths.
        formats.push_back(parameter.type == Type::Bytes ? 1 : 0);
    }
    Result result(PQexecParams(connection.get(), sql.c_str(), static_cast<int>(parameters.size()),
                               types.data(), values.data(), lengths.data(), formats.data(),
                               binaryResult ? 1 : 0));
    // A null result (for example, out of memory) is treated like a fatal error. Both "no rows" and
    // "rows" statuses count as success.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail("use");
    return result;
}

// Everything happens in one transaction: the advisory lock stays held until COMMIT or ROLLBACK, so
// a second server waits and then sees the versions that the first one recorded.
void PostgresReportStore::migrate() {
    run("BEGIN");
    try {
        run(kMigrationLock);
        run("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
            "name TEXT NOT NULL, applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
        const Result applied = run("SELECT coalesce(max(version), 0) FROM schema_migrations");
        // Migrations are applied in the order migrationsFor returns them, and those at or below
        // the recorded maximum are skipped. For example, with a current value of 3, only versions
        // 4 and up run.
        const int64_t current = integerValue(applied.get(), 0, 0);
        for (const SchemaMigration& migration : migrationsFor("postgresql")) {
            if (migration.version <= current) continue;
            // Several statements in one go: the simple protocol, no parameters.
            Result done(PQexec(connection.get(), migration.sql));
            if (!done || PQresultStatus(done.get()) != PGRES_COMMAND_OK)
                fail(std::string("migrate (") + migration.name + ")");
            // The version is recorded in the same transaction as its statements, so a later
            // failure rolls both back together.
            run("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                {integer(migration.version), text(migration.name)});
        }
        run("COMMIT");
    } catch (...) {
        // ROLLBACK is sent only over a live connection; its result is cleared at once, and the
        // original exception is rethrown.
        if (PQstatus(connection.get()) == CONNECTION_OK)
            PQclear(PQexec(connection.get(), "ROLLBACK"));
        throw;
    }
}

void PostgresReportStore::write(const ReportBatch& batch) {
    // All inserts of the batch commit together or not at all. ON CONFLICT on report_key turns a
    // report that is already stored into a no-op, so writing the same batch again adds no
    // duplicates.
    run("BEGIN");
    try {
        for (size_t first = 0; first < batch.events.size(); first += kRowsPerInsert) {
            // Events are sent in slices: 2500 events give INSERTs of 1000, 1000 and 500 rows. At
            // 13 parameters per row, that is at most 13000 parameters per statement.
            const size_t rows = std::min(kRowsPerInsert, batch.events.size() - first);
            std::vector<Parameter> parameters;
            parameters.reserve(rows * 13);
            for (size_t i = first; i < first + rows; ++i) {
                const EventReport& report = batch.events[i];
                parameters.insert(
                    parameters.end(),
                    {text(report.key), time(report.receivedAt), text(report.peer),
                     bytes(report.pid), bytes(report.version), integer(report.event),
                     bytes(report.param), bytes(report.param2), bytes(report.logid),
                     bytes(report.pc), bytes(report.mac), bytes(report.debug), bytes(report.msg)});
            }
            // The 13 columns listed here must match the order of the 13 parameters pushed per
            // report above.
            run("INSERT INTO event_reports (report_key, received_at, peer, pid, version, event, "
                "param, param2, logid, pc, mac, debug, msg) VALUES " +
                    valueRows(rows, 13) + " ON CONFLICT (report_key) DO NOTHING",
                parameters);
        }
        // One statement each: a dump may be large.
        for (const CrashUpload& upload : batch.crashes) {
            const CrashReport& report = upload.report;
            // The dump goes as bytea when the upload carries one, and as NULL otherwise.
            run("INSERT INTO crash_reports (report_key, received_at, peer, pid, mac, version, pc, "
                "dump_name, dump) VALUES " +
                    valueRows(1, 9) + " ON CONFLICT (report_key) DO NOTHING",
                {text(report.key), time(report.receivedAt), text(report.peer), bytes(report.pid),
                 bytes(report.mac), bytes(report.version), bytes(report.pc), bytes(report.dumpName),
                 bytes(upload.dump ? std::optional<std::string>(upload.dump->bytes())
                                   : std::nullopt)});
        }
        run("COMMIT");
    } catch (...) {
        // A broken connection has lost the transaction with it.
        if (PQstatus(connection.get()) == CONNECTION_OK)
            PQclear(PQexec(connection.get(), "ROLLBACK"));
        throw;
    }
}

std::vector<EventReport> PostgresReportStore::eventReports(const std::optional<std::string>& pid) {
    // Passing no pid binds NULL, so the filter passes every row; otherwise only rows with matching
    // pid bytes are returned. Rows are ordered by id.
    const Result rows = run(std::string("SELECT id, ") + kArrivalTime +
                                ", peer, event, pid, version, param, param2, logid, pc, mac, "
                                "debug, msg, report_key FROM event_reports "
                                "WHERE $1::bytea IS NULL OR pid = $1 ORDER BY id",
                            {bytes(pid)});
    std::vector<EventReport> reports;
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        const PGresult* result = rows.get();
        EventReport report;
        // The column numbers follow the SELECT list: id 0, arrival time 1, peer 2, event 3, pid 4
        // through msg 12, and report_key 13.
        report.id = integerValue(result, row, 0);
        report.receivedAt = textValue(result, row, 1).value_or("");
        report.peer = textValue(result, row, 2).value_or("");
        report.event = static_cast<int32_t>(integerValue(result, row, 3));
        report.pid = byteaValue(result, row, 4);
        report.version = byteaValue(result, row, 5);
        report.param = byteaValue(result, row, 6);
        report.param2 = byteaValue(result, row, 7);
        report.logid = byteaValue(result, row, 8);
        report.pc = byteaValue(result, row, 9);
        report.mac = byteaValue(result, row, 10);
        report.debug = byteaValue(result, row, 11);
        report.msg = byteaValue(result, row, 12);
        report.key = textValue(result, row, 13).value_or("");
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<CrashReport> PostgresReportStore::crashReports(const std::optional<std::string>& pid) {
    // length(dump) gives the dump's size without fetching its bytes. It is NULL when no dump was
    // stored.
    const Result rows = run(std::string("SELECT id, ") + kArrivalTime +
                                ", peer, pid, mac, version, pc, dump_name, length(dump), "
                                "report_key FROM crash_reports "
                                "WHERE $1::bytea IS NULL OR pid = $1 ORDER BY id",
                            {bytes(pid)});
    std::vector<CrashReport> reports;
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        const PGresult* result = rows.get();
        CrashReport report;
        report.id = integerValue(result, row, 0);
        report.receivedAt = textValue(result, row, 1).value_or("");
        report.peer = textValue(result, row, 2).value_or("");
        report.pid = byteaValue(result, row, 3);
        report.mac = byteaValue(result, row, 4);
        report.version = byteaValue(result, row, 5);
        report.pc = byteaValue(result, row, 6);
        report.dumpName = byteaValue(result, row, 7);
        // With no dump stored, dumpSize is left as the CrashReport default.
        if (!PQgetisnull(result, row, 8))
            report.dumpSize = static_cast<uint64_t>(integerValue(result, row, 8));
        report.key = textValue(result, row, 9).value_or("");
        reports.push_back(std::move(report));
    }
    return reports;
}

std::optional<std::string> PostgresReportStore::crashDump(int64_t id) {
    // Binary: the dump's bytes as they are, not twice their size in hex.
    const Result rows = run("SELECT dump FROM crash_reports WHERE id = $1", {integer(id)}, true);
    if (PQntuples(rows.get()) == 0) return std::nullopt;
    return textValue(rows.get(), 0, 0);
}

std::vector<FunnelDay> PostgresReportStore::funnel(const std::string& firstDay) {
    FunnelBuilder builder;
    // firstDay, as "YYYY-MM-DD" text, is read as a timestamp at midnight and placed in UTC, so the
    // three queries count from the start of that UTC day.
    const std::string since = "received_at >= ($1::text::timestamp AT TIME ZONE 'UTC')";
    // For each pid, day and event among 1, 7, 22 and 23, this counts distinct launchers (pc and
    // mac pairs), so repeated reports from one launcher count once.
    const Result steps =
        run(std::string("SELECT pid, ") + kDay + " AS day, event, count(DISTINCT " + kLauncher +
                ") FROM event_reports WHERE event IN (1, 7, 22, 23) AND " + since +
                " GROUP BY pid, day, event",
            {text(firstDay)});
    for (int row = 0; row < PQntuples(steps.get()); ++row)
        builder.addLaunchers(byteaValue(steps.get(), row, 0),
                             textValue(steps.get(), row, 1).value_or(""),
                             static_cast<int32_t>(integerValue(steps.get(), row, 2)),
                             integerValue(steps.get(), row, 3));

    // For event 18, this counts every report per pid, day and msg text, not distinct launchers; a
    // NULL msg forms a group of its own.
    const Result failures = run(std::string("SELECT pid, ") + kDay +
                                    " AS day, msg, count(*) FROM event_reports "
                                    "WHERE event = 18 AND " +
                                    since + " GROUP BY pid, day, msg",
                                {text(firstDay)});
    for (int row = 0; row < PQntuples(failures.get()); ++row)
        builder.addFailures(
            byteaValue(failures.get(), row, 0), textValue(failures.get(), row, 1).value_or(""),
            byteaValue(failures.get(), row, 2), integerValue(failures.get(), row, 3));

    // Crash reports are counted per pid and day with no event filter. The builder merges these
    // rows with the two result sets above into the days it returns.
    const Result crashes =
        run(std::string("SELECT pid, ") + kDay + " AS day, count(*) FROM crash_reports WHERE " +
                since + " GROUP BY pid, day",
            {text(firstDay)});
    for (int row = 0; row < PQntuples(crashes.get()); ++row)
        builder.addCrashes(byteaValue(crashes.get(), row, 0),
                           textValue(crashes.get(), row, 1).value_or(""),
                           integerValue(crashes.get(), row, 2));
    return builder.days();
}

}  // namespace kestrow::server
