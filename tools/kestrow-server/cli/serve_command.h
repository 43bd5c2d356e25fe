// `kestrow-server serve`: answers launchers from a folder of packages and
// records their reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/connection_limits.h"
#include "store/report_store.h"
#include "store/report_writer.h"

namespace kestrow::server {

class AccessLog;
class PackageCatalog;
class PackageServer;
class ReportWriter;
class ReportsPage;

struct ServeOptions {
    std::filesystem::path packages;
    std::string address = "127.0.0.1";
    int port = 0;           // 0: any free port
    std::string partsBase;  // empty: the parts are served here
    ReportStoreLocation reports = ReportStoreLocation::sqlite(kDefaultReportDatabase);
    // The reports page's access token; none: the page is off.
    std::optional<std::string> reportsToken;
    // Reports accepted but not yet written, at most (report_writer.h).
    size_t reportQueue = kReportQueueLimit;
    std::optional<std::filesystem::path> accessLog;
    // Bytes per second of each part answer; 0: as fast as the connection
    // takes them. For tests and demonstrations that need a download to last.
    uint64_t throttle = 0;
    // Deadlines, per-address caps and body limits (connection_limits.h).
    ConnectionLimits limits;
    // Where crash dumps are spooled while they wait to be stored (unlinked
    // files); the system's temporary folder when empty.
    std::filesystem::path dumpFolder;
    // Where the report writer's notices go (one line each, no line feed);
    // standard error when empty.
    std::function<void(const std::string&)> notice;
};

// Reads --packages and the optional --address, --port, --parts-base (an
// http or https URL; a trailing "/" is dropped), --db or --reports
// (report_store_option.h), --reports-token or --reports-token-file (the
// token as the file's first line), --report-queue (a count above
// 0), --access-log, --throttle (bytes per second, K, M, G allowed),
// --dump-folder and the connection limits: --head-timeout and
// --idle-timeout (seconds above 0), --min-body-rate (bytes per second, K
// allowed; 0: none), --max-connections-per-address (0: no cap),
// --max-connections (above 0), --ipv6-prefix-length (1 to 128),
// --max-dump-mib (above 0) and --crash-reports-per-minute (0: no limit).
// Throws UsageError for a missing or malformed option.
ServeOptions parseServeOptions(const std::vector<std::string>& args);

// A running server: packages loaded, report database open and up to date,
// address bound.
class ServeSession {
  public:
    // Throws CommandError for a bad packages folder, a database that cannot
    // be opened or reached, an access log that cannot be written, or an address that
    // cannot be bound.
    explicit ServeSession(const ServeOptions& options);
    // Stops as stop() does.
    ~ServeSession();
    ServeSession(const ServeSession&) = delete;
    ServeSession& operator=(const ServeSession&) = delete;

    int port() const;
    // "http://<address>:<port>", the address as bound.
    std::string baseUrl() const;

    // The lines `serve` prints at start: where it listens, the entry URL for
    // the launchers' config.xml, and the packages it serves.
    std::string banner() const;

    // Returns once every report accepted so far is written. Any thread.
    void flushReports();

    // Stops answering; returns once every request under way has been
    // answered and every accepted report written, however long the
    // database takes. Any thread; idempotent.
    void stop();

  private:
    ServeOptions options;
    std::unique_ptr<PackageCatalog> catalog;
    std::unique_ptr<ReportWriter> writer;
    std::unique_ptr<ReportsPage> reportsPage;
    std::unique_ptr<AccessLog> accessLog;
    std::unique_ptr<PackageServer> server;  // last: stopped before the rest goes
};

}  // namespace kestrow::server
