// The record of what launchers reported: event reports and crash reports
// with their dumps, kept in an SQLite database file. Every report is
// committed before its post is answered, so stopping the server loses none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace kestrow::server {

// Where `serve` records and `reports` reads when no --db is given.
inline constexpr char kDefaultReportDatabase[] = "kestrow-reports.db";

// A form field as it arrived; none when the post did not carry it.
using ReportField = std::optional<std::string>;

// When and from where a report came.
struct ReportArrival {
    int64_t id = 0;          // arrival number, given by the store
    std::string receivedAt;  // UTC, "YYYY-MM-DDTHH:MM:SS.sssZ", given by the store
    std::string peer;        // the sender's address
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

// Any thread; calls are serialised.
class ReportStore {
  public:
    enum class Access { Record, Read };

    // Opens the database. For Access::Record it is created when missing, and
    // its tables too; for Access::Read it must exist. Throws CommandError when
    // the file cannot be opened or is no report database.
    ReportStore(const std::filesystem::path& file, Access access);
    ~ReportStore();
    ReportStore(const ReportStore&) = delete;
    ReportStore& operator=(const ReportStore&) = delete;

    // Commit the report and return its arrival number (id, receivedAt and
    // dumpSize of the argument are ignored). Throw CommandError when the
    // database refuses the write.
    int64_t recordEvent(const EventReport& report);
    int64_t recordCrash(const CrashReport& report, const std::optional<std::string>& dump);

    // The reports in arrival order, of every product or only of `pid`.
    // Throw CommandError when the database cannot be read.
    std::vector<EventReport> eventReports(const std::optional<std::string>& pid) const;
    std::vector<CrashReport> crashReports(const std::optional<std::string>& pid) const;

    // The dump bytes of crash report `id`; none when there is no such report
    // or it came without a dump.
    std::optional<std::string> crashDump(int64_t id) const;

  private:
    struct Close {
        void operator()(sqlite3* database) const;
    };

    std::filesystem::path file;
    std::unique_ptr<sqlite3, Close> database;
    mutable std::mutex lock;
};

}  // namespace kestrow::server
