// The report store in an SQLite file beside the server: the default for one
// machine. Write-ahead logging lets `reports` and the reports page read
// while the server writes.
#pragma once

#include <filesystem>
#include <memory>

#include "store/report_store.h"

struct sqlite3;

namespace kestrow::server {

class SqliteReportStore : public ReportStore {
  public:
    // As openReportStore (report_store.h).
    SqliteReportStore(const std::filesystem::path& file, Access access);
    ~SqliteReportStore() override;

    void write(const ReportBatch& batch) override;
    std::vector<EventReport> eventReports(const std::optional<std::string>& pid) override;
    std::vector<CrashReport> crashReports(const std::optional<std::string>& pid) override;
    std::optional<std::string> crashDump(int64_t id) override;
    std::vector<FunnelDay> funnel(const std::string& firstDay) override;

  private:
    struct Close {
        void operator()(sqlite3* database) const;
    };

    void execute(const char* sql, const std::string& doing);
    // Writes the dump into the zero blob of crash report `row`.
    void writeDump(int64_t row, const SpooledDump& dump);
    void migrate();

    std::filesystem::path file;
    std::unique_ptr<sqlite3, Close> database;
};

}  // namespace kestrow::server
