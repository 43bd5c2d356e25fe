// The record of what launchers reported: event reports and crash reports
// with their dumps. One interface, two databases: an SQLite file on the
// server's own machine (the default) or a PostgreSQL database that several
// servers share. Writes come in batches from the report writer
// (report_writer.h); reads serve `reports` and the reports page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/report_funnel.h"
#include "store/spooled_dump.h"

namespace kestrow::server {

// Where `serve` records and `reports` reads when neither --db nor --reports
// is given.
inline constexpr char kDefaultReportDatabase[] = "kestrow-reports.db";

// A form field as it arrived, byte for byte; none when the post did not
// carry it.
using ReportField = std::optional<std::string>;

// When, from where and under which key a report came.
struct ReportArrival {
    int64_t id = 0;          // arrival number, given by the store
    std::string receivedAt;  // UTC, "YYYY-MM-DDTHH:MM:SS.sssZ", when the server accepted it
    std::string peer;        // the sender's address
    // Unique among all reports of all servers (report_writer.h gives it):
    // a batch written twice, after a connection broke during its commit,
    // keeps one copy of each report.
    std::string key;
};

struct EventReport : ReportArrival {
    int32_t event = 0;
    ReportField pid, version, param, param2, logid, pc, mac, debug, msg;
};

struct CrashReport : ReportArrival {
    ReportField pid, mac, version, pc;
    ReportField dumpName;              // the file name the dump was sent under
    std::optional<uint64_t> dumpSize;  // none when no dump came with the report
};

// A crash report as it is written: with its dump, spooled to disk; none
// when no dump came with the report.
struct CrashUpload {
    CrashReport report;
    std::shared_ptr<const SpooledDump> dump;
};

struct ReportBatch {
    std::vector<EventReport> events;
    std::vector<CrashUpload> crashes;
    bool empty() const { return events.empty() && crashes.empty(); }
};

// Which database, as given on the command line: a file name (SQLite) or a
// "postgresql://" or "postgres://" URL.
struct ReportStoreLocation {
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    std::string target;  // the file name or the URL

    static ReportStoreLocation sqlite(const std::filesystem::path& file);
    // Throws UsageError when the text is no postgresql:// or postgres:// URL.
    static ReportStoreLocation postgresql(const std::string& url);
    // The location for people to read: the file name, or the URL without its
    // password.
    std::string shown() const;
};

// One connection to the database. Not shared between threads: each thread
// that needs the store opens its own.
class ReportStore {
  public:
    enum class Access { Record, Read };

    virtual ~ReportStore() = default;

    // Writes the whole batch in one transaction; reports whose key is stored
    // already are skipped. Throws CommandError when it could not be written
    // (nothing of it is then stored, or all of it); a store that lost its
    // connection connects again on the next call.
    virtual void write(const ReportBatch& batch) = 0;

    // The reports in arrival order, of every product or only of `pid`.
    // Throw CommandError when the database cannot be read.
    virtual std::vector<EventReport> eventReports(const std::optional<std::string>& pid) = 0;
    virtual std::vector<CrashReport> crashReports(const std::optional<std::string>& pid) = 0;

    // The dump bytes of crash report `id`; none when there is no such report
    // or it came without a dump.
    virtual std::optional<std::string> crashDump(int64_t id) = 0;

    // The funnel of every product and UTC day from `firstDay` ("YYYY-MM-DD")
    // on, products and days in ascending order.
    virtual std::vector<FunnelDay> funnel(const std::string& firstDay) = 0;
};

// Opens the store. For Access::Record the database is created when it is an
// SQLite file that is missing, and its schema is brought up to date
// (schema_migrations.h); for Access::Read it must exist and hold the report
// tables. Throws CommandError when it cannot be opened or reached, or is no
// report database.
std::unique_ptr<ReportStore> openReportStore(const ReportStoreLocation& location,
                                             ReportStore::Access access);

}  // namespace kestrow::server
