// The HTTP side of `serve`, on cpp-httplib:
//   POST /get_package          form field "v" = product id: the package reply (JSON)
//   GET|HEAD /parts/<pid>/<file>  a part file, with single byte ranges
//   POST /log                  an event report, recorded
//   POST /send_crash_report    a crash report with its dump (file part "file"), recorded
//   GET /brisko_page/v/<pid>   the product's front page (HTML)
//   GET /reports/              the reports page, when enabled (reports_page.h)
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "store/report_writer.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kestrow::server {

class AccessLog;
class PackageCatalog;
class ReportsPage;

class PackageServer {
  public:
    // The catalog, writer, page (null: no reports page) and log (null: no
    // access log) must outlive the server. With an empty `partsBase` the server serves the parts
    // itself and names them with the host the request was sent to; otherwise part URLs are
    // "<partsBase>/<pid>/<file>". A `throttle` above 0 paces every part answer to that many bytes
    // per second.
    PackageServer(const PackageCatalog& catalog, ReportWriter& reports,
                  const ReportsPage* reportsPage, std::string partsBase, AccessLog* accessLog,
                  uint64_t throttle = 0);
    // Stops as stop() does.
    ~PackageServer();
    PackageServer(const PackageServer&) = delete;
    PackageServer& operator=(const PackageServer&) = delete;

    // Binds to the address and port (0: any free port) and answers requests
    // on threads of its own from then on. Throws CommandError with the reason
    // when the address cannot be bound (a port in use, an unknown address).
    // Called once.
    void start(const std::string& address, int port);

    // The bound port; 0 before start.
    int port() const { return boundPort; }

    // Stops listening and returns once every request under way has been
    // answered, its report handed to the writer; part downloads under way are cut off
    // (the launcher resumes them from its range files). Any thread but the
    // server's own; a second call does nothing.
    void stop();

  private:
    void answerPackageRequest(const httplib::Request& request, httplib::Response& response);
    void answerPart(const httplib::Request& request, httplib::Response& response);
    void recordEventReport(const httplib::Request& request, httplib::Response& response);
    void recordCrashReport(const httplib::Request& request, httplib::Response& response);
    void answerFrontPage(const httplib::Request& request, httplib::Response& response);
    void answerReportsPage(const httplib::Request& request, httplib::Response& response);
    // "ok" for a report the writer took, 503 for one it refused.
    void answerRecording(ReportWriter::Outcome outcome, httplib::Response& response);
    void logAccess(const httplib::Request& request, const httplib::Response& response);

    // The base of part URLs for a request: --parts-base, or this server as
    // the request reached it.
    std::string partsBaseFor(const httplib::Request& request) const;

    const PackageCatalog& catalog;
    ReportWriter& reports;
    const ReportsPage* const reportsPage;
    const std::string partsBase;
    AccessLog* const accessLog;
    const uint64_t throttle;

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::string boundAddress;
    int boundPort = 0;
    int listeningSocket = -1;  // set by the library's socket set-up, in start()

    // Body bytes sent so far by the part answers under way, by answer; the
    // access log reads them once the answer has been written.
    std::mutex sentLock;
    std::map<const httplib::Response*, std::shared_ptr<std::atomic<uint64_t>>> sentByAnswer;
};

}  // namespace kestrow::server
