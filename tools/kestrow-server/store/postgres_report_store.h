// The report store in a PostgreSQL database that several servers share: the
// path for publishers who outgrow one machine. Reached through libpq, which
// only this file pair includes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/report_store.h"

struct pg_conn;
struct pg_result;

namespace kestrow::server {

class PostgresReportStore : public ReportStore {
  public:
    // As openReportStore (report_store.h); `location` names the database.
    PostgresReportStore(const ReportStoreLocation& location, Access access);
    ~PostgresReportStore() override;

    void write(const ReportBatch& batch) override;
    std::vector<EventReport> eventReports(const std::optional<std::string>& pid) override;
    std::vector<CrashReport> crashReports(const std::optional<std::string>& pid) override;
    std::optional<std::string> crashDump(int64_t id) override;
    std::vector<FunnelDay> funnel(const std::string& firstDay) override;

    // A statement parameter: none is NULL; bytes go as they are (binary),
    // anything else as text that the server reads as `type`.
    struct Parameter {
        enum class Type { Bytes, Text, Integer, Time };
        Type type;
        std::optional<std::string> value;
    };

  private:
    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    struct Clear {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, Clear>;

    // Connects when there is no usable connection. Throws CommandError.
    void connect();
    // Runs one statement; binary results when `binaryResult`. Throws
    // CommandError when it fails.
    Result run(const std::string& sql, const std::vector<Parameter>& parameters = {},
               bool binaryResult = false);
    void migrate();
    [[noreturn]] void fail(const std::string& doing) const;

    ReportStoreLocation location;
    std::unique_ptr<pg_conn, Finish> connection;
};

}  // namespace kestrow::server
