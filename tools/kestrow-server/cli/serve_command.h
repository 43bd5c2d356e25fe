// `kestrow-server serve`: answers launchers from a folder of packages and
// records their reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/report_store.h"

namespace kestrow::server {

class AccessLog;
class PackageCatalog;
class PackageServer;

struct ServeOptions {
    std::filesystem::path packages;
    std::string address = "127.0.0.1";
    int port = 0;           // 0: any free port
    std::string partsBase;  // empty: the parts are served here
    std::filesystem::path database = kDefaultReportDatabase;
    std::optional<std::filesystem::path> accessLog;
    // Bytes per second of each part answer; 0: as fast as the connection
    // takes them. For tests and demonstrations that need a download to last.
    uint64_t throttle = 0;
};

// Reads --packages and the optional --address, --port, --parts-base (an
// http or https URL; a trailing "/" is dropped), --db, --access-log and
// --throttle (bytes per second, K, M, G allowed).
// Throws UsageError for a missing or malformed option.
ServeOptions parseServeOptions(const std::vector<std::string>& args);

// A running server: packages loaded, database open, address bound.
class ServeSession {
  public:
    // Throws CommandError for a bad packages folder, a database that cannot
    // be opened, an access log that cannot be written, or an address that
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

    // Stops answering; returns once every request under way has been
    // answered and its report committed. Any thread; idempotent.
    void stop();

  private:
    ServeOptions options;
    std::unique_ptr<PackageCatalog> catalog;
    std::unique_ptr<ReportStore> store;
    std::unique_ptr<AccessLog> accessLog;
    std::unique_ptr<PackageServer> server;  // last: stopped before the rest goes
};

}  // namespace kestrow::server
