#include "serve/package_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "command/command_error.h"
#include "files/file_descriptor.h"
#include "package/package_catalog.h"
#include "serve/access_log.h"
#include "serve/bind_failure.h"
#include "serve/byte_range.h"
#include "serve/package_reply.h"
#include "serve/reports_page.h"

namespace kestrow::server {

namespace {

// Up to ten parallel ranges per launcher, each on a kept-alive connection
// that holds a worker, plus reports and probes.
constexpr size_t kWorkers = 32;
// Crash dumps arrive whole in memory.
constexpr size_t kLargestPost = 256u << 20;
constexpr size_t kSendBlock = 64 * 1024;
// A throttled answer sends about this many blocks a second, so that a
// client that stops reading leaves at most a small piece in flight.
constexpr uint64_t kThrottledBlocksPerSecond = 16;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kText[] = "text/plain; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";

// A field of a url-encoded form body, of the query, or of a multipart form;
// none when the request does not carry it.
ReportField formField(const httplib::Request& request, const std::string& name) {
    if (request.has_param(name)) return request.get_param_value(name);
    if (request.has_file(name)) return request.get_file_value(name).content;
    return std::nullopt;
}

std::optional<int32_t> parseInt32(const ReportField& text) {
    if (!text) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

}  // namespace

PackageServer::PackageServer(const PackageCatalog& catalog, ReportWriter& reports,
                             const ReportsPage* reportsPage, std::string partsBase,
                             AccessLog* accessLog, uint64_t throttle)
    : catalog(catalog),
      reports(reports),
      reportsPage(reportsPage),
      partsBase(std::move(partsBase)),
      accessLog(accessLog),
      throttle(throttle),
      server(std::make_unique<httplib::Server>()) {
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server->set_payload_max_length(kLargestPost);
    // Behind a load balancer that keeps its connections to the server open,
    // an answer's header and body leave in two writes; with Nagle's
    // algorithm the body waited for the balancer's delayed ACK, 40 ms.
    server->set_tcp_nodelay(true);
    // Only SO_REUSEADDR: with SO_REUSEPORT, which the library would set, a
    // second server could share a port that is in use.
    server->set_socket_options([this](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listeningSocket = socket;
    });
    // Part answers cut their range themselves (byte_range.h); the library
    // must not cut it again.
    server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const_cast<httplib::Request&>(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    using httplib::Request;
    using httplib::Response;
    server->Post("/get_package", [this](const Request& request, Response& response) {
        answerPackageRequest(request, response);
    });
    server->Get(R"(/parts/([^/]+)/([^/]+))", [this](const Request& request, Response& response) {
        answerPart(request, response);
    });
    server->Post("/log", [this](const Request& request, Response& response) {
        recordEventReport(request, response);
    });
    server->Post("/send_crash_report", [this](const Request& request, Response& response) {
        recordCrashReport(request, response);
    });
    server->Get(R"(/brisko_page/v/([^/]+))", [this](const Request& request, Response& response) {
        answerFrontPage(request, response);
    });
    server->Get(R"(/reports/?)", [this](const Request& request, Response& response) {
        answerReportsPage(request, response);
    });
    server->set_exception_handler(
        [](const Request&, Response& response, std::exception_ptr failure) {
            // Nothing of the server's own throws; a failure of the library or
            // of memory shows in the launcher's debug output and in the
            // access log.
            std::string reason = "internal error";
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                reason = error.what();
            } catch (...) {
            }
            response.status = 500;
            response.set_content(reason + "\n", kText);
        });
    if (accessLog)
        server->set_logger([this](const Request& request, const Response& response) {
            logAccess(request, response);
        });
}

PackageServer::~PackageServer() { stop(); }

void PackageServer::start(const std::string& address, int port) {
    const bool bound = port == 0 ? (boundPort = server->bind_to_any_port(address)) > 0
                                 : server->bind_to_port(address, port);
    if (!bound)
        throw CommandError("cannot listen on " + urlHost(address) + ":" + std::to_string(port) +
                           ": " + bindFailureReason(address, port));
    if (port != 0) boundPort = port;
    boundAddress = address;
    // The library listens with a backlog of 5. A launcher opens ten range
    // probes at once; connections beyond the backlog are dropped and retried
    // by the client's TCP a second later, which the launcher can take for a
    // stalled range. Listening again only raises the backlog.
    if (listeningSocket >= 0) ::listen(listeningSocket, SOMAXCONN);
    // Shared: the thread outlives this call.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    listener = std::thread([this, ended] {
        server->listen_after_bind();
        *ended = true;
    });
    while (!server->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server->is_running()) {
        listener.join();
        throw CommandError("cannot listen on " + urlHost(address) + ":" +
                           std::to_string(boundPort));
    }
}

void PackageServer::stop() {
    if (!listener.joinable()) return;
    server->stop();
    listener.join();
}

std::string PackageServer::partsBaseFor(const httplib::Request& request) const {
    if (!partsBase.empty()) return partsBase;
    std::string host = request.get_header_value("Host");
    if (host.empty()) host = urlHost(boundAddress) + ":" + std::to_string(boundPort);
    return "http://" + host + "/parts";
}

void PackageServer::answerPackageRequest(const httplib::Request& request,
                                         httplib::Response& response) {
    // An empty object is what a launcher reads as "no package": it then
    // ends with its no-network message.
    const ReportField pid = formField(request, "v");
    const ServedPackage* package = pid ? catalog.find(*pid) : nullptr;
    if (!package) {
        response.status = pid ? 404 : 400;
        response.set_content("{}", kJson);
        return;
    }
    response.set_content(packageReply(package->description, partsBaseFor(request)), kJson);
}

void PackageServer::answerPart(const httplib::Request& request, httplib::Response& response) {
    const ServedPackage* package = catalog.find(request.matches[1].str());
    const PackagePart* part = package ? package->findPart(request.matches[2].str()) : nullptr;
    if (!part) {
        response.status = 404;
        response.set_content("no such part\n", kText);
        return;
    }
    const std::string size = std::to_string(part->size);
    const RangeChoice range = chooseRange(request.get_header_value("Range"), part->size);
    response.set_header("Accept-Ranges", "bytes");
    if (range.answer == RangeChoice::Answer::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + size);
        return;
    }
    auto file = std::make_shared<norv::files::FileDescriptor>(
        (package->folder / part->file).string(), O_RDONLY);
    if (!file->valid()) {
        response.status = 500;
        response.set_content("the part cannot be read\n", kText);
        return;
    }
    if (range.answer == RangeChoice::Answer::Partial) {
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.first + range.length - 1) +
                                                 "/" + size);
    } else {
        response.status = 200;
    }

    auto sent = std::make_shared<std::atomic<uint64_t>>(0);
    if (accessLog) {
        std::lock_guard guard(sentLock);
        sentByAnswer[&response] = sent;
    }
    const uint64_t first = range.first;
    const uint64_t rate = throttle;
    const size_t blockSize = rate == 0 ? kSendBlock
                                       : static_cast<size_t>(std::clamp<uint64_t>(
                                             rate / kThrottledBlocksPerSecond, 1, kSendBlock));
    const auto answerStart = std::chrono::steady_clock::now();
    response.set_content_provider(
        static_cast<size_t>(range.length), "application/octet-stream",
        [file, sent, first, rate, blockSize, answerStart](size_t offset, size_t length,
                                                          httplib::DataSink& sink) {
            // Paced from the answer's start: a block leaves when the bytes
            // before it have had their time.
            if (rate != 0)
                std::this_thread::sleep_until(
                    answerStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(static_cast<double>(offset) /
                                                                    static_cast<double>(rate))));
            std::string block(std::min(length, blockSize), '\0');
            const ssize_t got = ::pread(file->get(), block.data(), block.size(),
                                        static_cast<off_t>(first + offset));
            // A part that shrank under the server ends the connection.
            if (got <= 0) return false;
            if (!sink.write(block.data(), static_cast<size_t>(got))) return false;
            *sent += static_cast<uint64_t>(got);
            return true;
        },
        [this, answer = &response](bool) {
            std::lock_guard guard(sentLock);
            sentByAnswer.erase(answer);
        });
}

void PackageServer::recordEventReport(const httplib::Request& request,
                                      httplib::Response& response) {
    const std::optional<int32_t> event = parseInt32(formField(request, "event"));
    if (!event) {
        response.status = 400;
        response.set_content("not recorded: \"event\" must be an integer\n", kText);
        return;
    }
    EventReport report;
    report.peer = request.remote_addr;
    report.event = *event;
    report.pid = formField(request, "pid");
    report.version = formField(request, "version");
    report.param = formField(request, "param");
    report.param2 = formField(request, "param2");
    report.logid = formField(request, "logid");
    report.pc = formField(request, "pc");
    report.mac = formField(request, "mac");
    report.debug = formField(request, "debug");
    report.msg = formField(request, "msg");
    answerRecording(reports.record(std::move(report)), response);
}

void PackageServer::answerRecording(ReportWriter::Outcome outcome, httplib::Response& response) {
    if (outcome != ReportWriter::Outcome::Refused) {
        response.set_content("ok\n", kText);
        return;
    }
    // The queue is full: the database has been away for long. The launcher
    // does not post again, but the failure shows in its debug output and in
    // the access log, where a silent loss would show nowhere.
    response.status = 503;
    response.set_header("Retry-After", "10");
    response.set_content("not recorded: the report queue is full\n", kText);
}

void PackageServer::recordCrashReport(const httplib::Request& request,
                                      httplib::Response& response) {
    CrashReport report;
    report.peer = request.remote_addr;
    report.pid = formField(request, "pid");
    report.mac = formField(request, "mac");
    report.version = formField(request, "version");
    report.pc = formField(request, "pc");
    CrashUpload upload{std::move(report), std::nullopt};
    if (request.has_file("file")) {
        const httplib::MultipartFormData part = request.get_file_value("file");
        upload.report.dumpName = part.filename;
        upload.dump = part.content;
    }
    answerRecording(reports.record(std::move(upload)), response);
}

void PackageServer::answerFrontPage(const httplib::Request& request, httplib::Response& response) {
    const std::string pid = request.matches[1].str();
    const ServedPackage* package = catalog.find(pid);
    if (!package) response.status = 404;
    response.set_content(frontPage(pid, package), kHtml);
}

void PackageServer::answerReportsPage(const httplib::Request& request,
                                      httplib::Response& response) {
    if (!reportsPage) {
        response.status = 404;
        response.set_content("the reports page is off\n", kText);
        return;
    }
    std::optional<std::string> token;
    if (request.has_param("token")) token = request.get_param_value("token");
    constexpr std::string_view kBearer = "Bearer ";
    const std::string authorization = request.get_header_value("Authorization");
    if (!token && authorization.starts_with(kBearer)) token = authorization.substr(kBearer.size());
    const ReportsPage::Answer answer = reportsPage->answer(token, std::chrono::system_clock::now());
    response.status = answer.status;
    if (answer.asksForToken) response.set_header("WWW-Authenticate", "Bearer");
    // The token may stand in the address: keep the page out of caches.
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.body, answer.contentType);
}

void PackageServer::logAccess(const httplib::Request& request, const httplib::Response& response) {
    AccessEntry entry{request.remote_addr, request.method,
                      request.target,      request.get_header_value("Range"),
                      response.status,     0};
    if (request.method != "HEAD") entry.bytes = response.body.size();
    {
        std::lock_guard guard(sentLock);
        const auto it = sentByAnswer.find(&response);
        if (it != sentByAnswer.end()) entry.bytes = *it->second;
    }
    accessLog->write(entry);
}

}  // namespace kestrow::server
