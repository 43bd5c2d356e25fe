// The HTTP side of `serve`, on one event loop (http_listener.h) held to
// the connection limits (connection_limits.h):
//   POST /get_package          form field "v" = product id: the package reply (JSON)
//   GET|HEAD /parts/<pid>/<file>  a part file, with single byte ranges
//   POST /log                  an event report, recorded
//   POST /send_crash_report    a crash report with its dump (file part "file"), recorded;
//                              the dump is spooled to disk as it arrives
//   GET /brisko_page/v/<pid>   the product's front page (HTML)
//   GET|POST /reports/         the reports page and its form, when enabled (reports_page.h)
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "serve/connection_limits.h"
#include "serve/http_exchange.h"
#include "store/report_writer.h"

namespace kestrow::server {

class AccessLog;
class PackageCatalog;
class ReportsPage;

class PackageServer : private ExchangeHandler {
  public:
    // The catalog, writer, page (null: no reports page) and log (null: no
    // access log) must outlive the server. With an empty `partsBase` the server serves the parts
    // itself and names them with the host the request was sent to; otherwise part URLs are
    // "<partsBase>/<pid>/<file>". Crash dumps are spooled to unlinked files in `dumpFolder`.
    PackageServer(const PackageCatalog& catalog, ReportWriter& reports, ReportsPage* reportsPage,
                  std::string partsBase, AccessLog* accessLog, const ConnectionLimits& limits,
                  std::filesystem::path dumpFolder);
    // Stops as stop() does.
    ~PackageServer() override;
    PackageServer(const PackageServer&) = delete;
    PackageServer& operator=(const PackageServer&) = delete;

    // Binds to the address and port (0: any free port) and answers requests
    // on the loop's thread from then on. Throws CommandError with the reason
    // when the address cannot be bound (a port in use, an unknown address).
    // Called once.
    void start(const std::string& address, int port);

    // The bound port; 0 before start.
    int port() const { return boundPort; }

    // Stops listening and returns once every request under way has been
    // answered, its report handed to the writer; part downloads under way are cut off
    // (the launcher resumes them from its range files). Any thread but the
    // loop's; a second call does nothing.
    void stop();

  private:
    std::optional<Reply> begin(Exchange& exchange) override;
    void answer(Exchange& exchange, std::function<void(Reply)> answered) override;
    void answered(const Exchange& exchange, const Reply& reply, uint64_t sent) override;

    Reply answerPackageRequest(const Exchange& exchange) const;
    Reply answerPart(const Exchange& exchange) const;
    Reply answerFrontPage(const Exchange& exchange) const;
    void recordEventReport(const Exchange& exchange, std::function<void(Reply)> answered);
    void recordCrashReport(Exchange& exchange, std::function<void(Reply)> answered);
    void answerReportsPage(const Exchange& exchange, std::function<void(Reply)> answered);
    // Answers once the writer has written the report, at most its answer
    // wait later, or at once when it refused the report.
    void answerRecording(const ReportWriter::Receipt& receipt, std::function<void(Reply)> answered);
    void reportsWritten(uint64_t writtenThrough, bool failing);

    // The base of part URLs for a request: --parts-base, or this server as
    // the request reached it.
    std::string partsBaseFor(const Exchange& exchange) const;

    const PackageCatalog& catalog;
    ReportWriter& reports;
    ReportsPage* const reportsPage;
    const std::string partsBase;
    AccessLog* const accessLog;
    const ConnectionLimits limits;
    const std::filesystem::path dumpFolder;
    std::string boundAddress;
    int boundPort = 0;

    struct Loop;  // the event loop, its thread and what lives on it
    std::unique_ptr<Loop> loop;
};

}  // namespace kestrow::server
