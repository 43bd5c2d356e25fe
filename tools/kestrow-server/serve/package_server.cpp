/*
 * Answers the launcher's HTTP requests on one event loop thread, plus a small reader pool for the
 * reports page. start() binds the listener, hooks the report writer's progress back onto the loop
 * and runs the loop thread; stop() drains the listener before it tears the loop down. For each
 * exchange, begin() runs first: it limits crash reports per address and sets up streaming of a
 * multipart dump into a spooled file. answer() then routes by method and path. Recorded reports
 * are answered through answerRecording(), which can hold the answer in `waiting` until
 * reportsWritten() or a timer releases it.
 */
#include "serve/package_server.h"

#include <fcntl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/string.hpp>
#include <charconv>
#include <future>
#include <map>
#include <thread>

#include "command/command_error.h"
#include "package/package_catalog.h"
#include "serve/access_log.h"
#include "serve/byte_range.h"
#include "serve/descriptor_limit.h"
#include "serve/form_fields.h"
#include "serve/http_listener.h"
#include "serve/logged_request.h"
#include "serve/multipart_reader.h"
#include "serve/package_reply.h"
#include "serve/reports_page.h"

namespace kestrow::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// Sent as Content-Type on the package reply's "{}" or JSON body.
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";
// Threads that read the reports page's figures, off the loop.
constexpr int kPageReaders = 2;

// Compares only the first 33 bytes, the length of the media type, so parameters after it such as a
// charset still match; the comparison ignores case.
bool isFormBody(const Exchange& exchange) {
    return boost::beast::iequals(
        std::string_view(exchange.head[http::field::content_type]).substr(0, 33),
        "application/x-www-form-urlencoded");
}

// Only the first 19 bytes are compared, so the boundary parameter that follows does not matter.
bool isMultipart(const Exchange& exchange) {
    return boost::beast::iequals(
        std::string_view(exchange.head[http::field::content_type]).substr(0, 19),
        "multipart/form-data");
}

// The fields of the query, then of a url-encoded or multipart body.
FormFields requestFields(const Exchange& exchange) {
    // Query fields are added before body fields, so both sources end up in one set.
    FormFields fields;
    fields.addEncoded(exchange.query);
    if (isFormBody(exchange)) {
        fields.addEncoded(exchange.body);
    } else if (isMultipart(exchange)) {
        // No file field name is given and the file callback refuses all bytes, so a file part does
        // not pass here. Only the listed text fields are copied over, and only when the whole body
        // parses.
        MultipartReader reader(exchange.head[http::field::content_type], "", kReportBodyLimit,
                               [](std::string_view) { return false; });
        if (reader.feed(exchange.body))
            for (const auto& name : {"v", "pid", "version", "event", "param", "param2", "logid",
                                     "pc", "mac", "debug", "msg"})
                if (const auto value = reader.fields().get(name)) fields.add(name, *value);
    }
    return fields;
}

// Returns nothing for an absent, empty, partly numeric or out-of-range text. For example, "12x"
// stops before the end and "3000000000" overflows int32_t; "-5" gives -5.
std::optional<int32_t> parseInt32(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// The path's segments after `prefix`, percent-decoded; empty when the path
// does not start with it.
std::vector<std::string> segmentsAfter(std::string_view path, std::string_view prefix) {
    // The path is split on "/" before each segment is decoded, so an encoded slash stays inside
    // its segment. For example, "/parts/a%2Fb/c.zip" gives "a/b" and "c.zip", and "/parts/p1/"
    // gives "p1" and an empty name.
    std::vector<std::string> segments;
    if (!path.starts_with(prefix)) return segments;
    path.remove_prefix(prefix.size());
    for (;;) {
        const size_t slash = path.find('/');
        segments.push_back(percentDecoded(path.substr(0, slash), false));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// The token of "Authorization: Bearer <token>"; the scheme's name in any
// case. None for another scheme.
std::optional<std::string> bearerToken(std::string_view authorization) {
    // "Bearer abc" passes the length, space and scheme checks and gives "abc". A bare "Bearer" is
    // too short and gives none, and so does "Basic ...".
    constexpr std::string_view kBearer = "Bearer";
    if (authorization.size() <= kBearer.size() || authorization[kBearer.size()] != ' ' ||
        !boost::beast::iequals(authorization.substr(0, kBearer.size()), kBearer))
        return std::nullopt;
    authorization.remove_prefix(kBearer.size());
    while (authorization.starts_with(' ')) authorization.remove_prefix(1);
    return std::string(authorization);
}

bool isReportsRoute(std::string_view path) { return path.starts_with("/reports"); }

// The value of a cookie in the Cookie header; none when it is not there.
std::optional<std::string> cookie(std::string_view header, std::string_view name) {
    // Pairs are split on ";" with leading spaces trimmed. The name must be followed directly by
    // "=", so a cookie whose name only starts with `name` is not taken. For example, "a=1;
    // sid=xyz" with "sid" gives "xyz".
    while (!header.empty()) {
        const size_t end = std::min(header.find(';'), header.size());
        std::string_view pair = header.substr(0, end);
        header.remove_prefix(std::min(end + 1, header.size()));
        while (pair.starts_with(' ')) pair.remove_prefix(1);
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return std::nullopt;
}

Reply okReply() { return Reply::text(200, "ok\n"); }

}  // namespace

// The crash report being read: its form and its spooled dump.
struct CrashIntake {
    // Created only when the first file bytes arrive, so a form without a file part leaves it null.
    std::shared_ptr<SpooledDump> dump;
    // Its file callback holds a raw pointer to this intake. That pointer stays valid because the
    // exchange's handler state owns the intake for as long as the reader is fed.
    std::unique_ptr<MultipartReader> reader;
};

struct PackageServer::Loop {
    // A concurrency hint of 1 matches the single thread that runs it. Members of Loop other than
    // the pool are used only on that thread.
    asio::io_context context{1};
    std::unique_ptr<HttpListener> listener;
    std::thread thread;
    // Only reports-page reads run here. Their answers are posted back to `context`.
    asio::thread_pool pageReaders{kPageReaders};
    // Recording answers that wait for their report's batch, by its sequence
    // number; each with the timer that ends its wait.
    struct Waiting {
        std::function<void(Reply)> answered;
        std::unique_ptr<asio::steady_timer> timer;
    };
    // An ordered map, so the smallest sequence number comes first. reportsWritten relies on this
    // to release answers from the front.
    std::map<uint64_t, Waiting> waiting;
};

PackageServer::PackageServer(const PackageCatalog& catalog, ReportWriter& reports,
                             ReportsPage* reportsPage, std::string partsBase, AccessLog* accessLog,
                             const ConnectionLimits& limits, std::filesystem::path dumpFolder)
    : catalog(catalog),
      reports(reports),
      reportsPage(reportsPage),
      partsBase(std::move(partsBase)),
      accessLog(accessLog),
      limits(limits),
      dumpFolder(std::move(dumpFolder)),
      loop(std::make_unique<Loop>()) {
    // The listener calls back into this object through the private ExchangeHandler interface.
    loop->listener = std::make_unique<HttpListener>(
        loop->context, static_cast<ExchangeHandler&>(*this), this->limits);
}

PackageServer::~PackageServer() { stop(); }

void PackageServer::start(const std::string& address, int port) {
    // Raised before listening. The number it returns decides the connection cap when the limits
    // give none.
    const size_t descriptors = raiseDescriptorLimit();
    loop->listener->listen(address, port);
    boundAddress = address;
    // Read back from the listener, so a requested port of 0 becomes the port actually bound.
    boundPort = loop->listener->port();
    // The writer may report progress from another thread. Posting onto the loop keeps `waiting`
    // touched only by the loop thread.
    reports.setWriteListener([this](uint64_t writtenThrough, bool failing) {
        asio::post(loop->context,
                   [this, writtenThrough, failing] { reportsWritten(writtenThrough, failing); });
    });
    loop->listener->start(limits.connections != 0 ? limits.connections
                                                  : connectionCapFor(descriptors));
    loop->thread = std::thread([this] { loop->context.run(); });
}

void PackageServer::stop() {
    // An unstarted server, or one already stopped, has no joinable thread, which makes a second
    // call do nothing.
    if (!loop->thread.joinable()) return;
    std::promise<void> ended;
    // The listener is stopped on its own thread. The caller blocks until the listener says every
    // exchange under way has ended. This is why the loop thread must not call stop().
    asio::post(loop->context, [&] { loop->listener->stop([&] { ended.set_value(); }); });
    ended.get_future().wait();
    // Cleared before the loop stops, so the writer no longer posts into a context that is about to
    // end.
    reports.setWriteListener({});
    loop->context.stop();
    loop->thread.join();
    // Waits for any reports-page read still running.
    loop->pageReaders.join();
}

std::optional<Reply> PackageServer::begin(Exchange& exchange) {
    if (exchange.path != "/send_crash_report" || exchange.head.method() != http::verb::post)
        return std::nullopt;
    AddressLimits& perAddress = loop->listener->addressLimits();
    const auto now = AddressLimits::Clock::now();
    // Counted before the content type is checked, so every crash report post from an address uses
    // up its allowance, multipart or not.
    if (!perAddress.takeCrashReport(exchange.peerCounted, now)) {
        Reply refused =
            Reply::text(429, "not recorded: too many crash reports from your address\n");
        refused.headers.emplace_back(
            "Retry-After",
            std::to_string(perAddress.secondsUntilCrashReport(exchange.peerCounted, now)));
        return refused;
    }
    // A body that is not multipart is read whole as usual and parsed later by requestFields.
    if (!isMultipart(exchange)) return std::nullopt;
    // The dump, and room for the other fields and the form's framing.
    exchange.bodyLimit = limits.crashReportBodyLimit + kReportBodyLimit;
    auto intake = std::make_shared<CrashIntake>();
    CrashIntake* taken = intake.get();
    intake->reader =
        std::make_unique<MultipartReader>(exchange.head[http::field::content_type], "file",
                                          kReportBodyLimit, [this, taken](std::string_view bytes) {
                                              try {
                                                  // The spooled file is opened on the first file
                                                  // bytes. If it cannot be created, the callback
                                                  // returns false to refuse the bytes instead of
                                                  // letting the exception escape.
                                                  if (!taken->dump)
                                                      taken->dump = SpooledDump::create(dumpFolder);
                                              } catch (const std::exception&) {
                                                  return false;
                                              }
                                              return taken->dump->append(bytes);
                                          });
    // A reader that is not valid, for example one with no boundary in the content type, is refused
    // before the body is read.
    if (!intake->reader->valid()) return Reply::text(400, "malformed multipart form\n");
    // Each piece of the body goes straight to the reader, so the dump is written to disk as it
    // arrives rather than held in memory.
    exchange.takeBody = [taken](std::string_view piece) { return taken->reader->feed(piece); };
    // Keeps the intake, and with it the reader and dump, alive until recordCrashReport reads them.
    exchange.handlerState = std::move(intake);
    return std::nullopt;
}

void PackageServer::answer(Exchange& exchange, std::function<void(Reply)> answered) {
    const http::verb method = exchange.head.method();
    // HEAD follows the same routes as GET.
    const bool get = method == http::verb::get || method == http::verb::head;
    const bool post = method == http::verb::post;
    const std::string& path = exchange.path;
    if (post && path == "/get_package") return answered(answerPackageRequest(exchange));
    if (get && path.starts_with("/parts/")) return answered(answerPart(exchange));
    if (post && path == "/log") return recordEventReport(exchange, std::move(answered));
    if (post && path == "/send_crash_report")
        return recordCrashReport(exchange, std::move(answered));
    if (get && path.starts_with("/brisko_page/v/")) return answered(answerFrontPage(exchange));
    if ((get || post) && (path == "/reports" || path == "/reports/"))
        return answerReportsPage(exchange, std::move(answered));
    // Any other method or path, including a wrong method on a known path, gets 404.
    answered(Reply::text(404, "not found\n"));
}

void PackageServer::answered(const Exchange& exchange, const Reply& reply, uint64_t sent) {
    if (!accessLog) return;
    // Passed to the logging helpers so that text containing the page's access token can be kept
    // out of the log. With no reports page nothing counts as the token.
    const SecretTest isToken = [this](std::string_view text) {
        return reportsPage && reportsPage->revealsToken(text);
    };
    accessLog->write(
        {exchange.peer, loggedValue(exchange.head.method_string(), isToken),
         loggedTarget(exchange.path, exchange.query, isToken, isReportsRoute(exchange.path)),
         loggedValue(exchange.head[http::field::range], isToken), static_cast<int>(reply.status),
         sent});
}

std::string PackageServer::partsBaseFor(const Exchange& exchange) const {
    // A configured base always wins over the request's Host.
    if (!partsBase.empty()) return partsBase;
    std::string host(exchange.head[http::field::host]);
    if (host.empty()) host = urlHost(boundAddress) + ":" + std::to_string(boundPort);
    return "http://" + host + "/parts";
}

Reply PackageServer::answerPackageRequest(const Exchange& exchange) const {
    // An empty object is what a launcher reads as "no package": it then
    // ends with its no-network message.
    const std::optional<std::string> pid = requestFields(exchange).get("v");
    const ServedPackage* package = pid ? catalog.find(*pid) : nullptr;
    Reply reply;
    reply.contentType = kJson;
    if (!package) {
        // A request without "v" gets 400, and an unknown product gets 404. Both get the same "{}"
        // body.
        reply.status = pid ? 404 : 400;
        reply.body = "{}";
        return reply;
    }
    reply.body = packageReply(package->description, partsBaseFor(exchange));
    return reply;
}

Reply PackageServer::answerPart(const Exchange& exchange) const {
    const std::vector<std::string> names = segmentsAfter(exchange.path, "/parts/");
    // Exactly two segments are required, a product and a file name; a deeper or shorter path is
    // not found.
    const ServedPackage* package = names.size() == 2 ? catalog.find(names[0]) : nullptr;
    const std::optional<uint64_t> fileSize =
        package ? package->servedFileSize(names[1]) : std::nullopt;
    if (!fileSize) return Reply::text(404, "no such part\n");
    const std::string size = std::to_string(*fileSize);
    const RangeChoice range =
        chooseRange(std::string_view(exchange.head[http::field::range]), *fileSize);
    Reply reply;
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    if (range.answer == RangeChoice::Answer::Unsatisfiable) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + size);
        return reply;
    }
    reply.file = std::make_shared<norv::files::FileDescriptor>(
        (package->folder / names[1]).string(), O_RDONLY);
    if (!reply.file->valid()) return Reply::text(500, "the part cannot be read\n");
    reply.contentType = "application/octet-stream";
    // For a full answer the range covers the whole file.
    reply.fileOffset = range.first;
    reply.fileLength = range.length;
    if (range.answer == RangeChoice::Answer::Partial) {
        reply.status = 206;
        // The end is inclusive. For example, first 100 and length 50 in a 1000-byte file give
        // "bytes 100-149/1000".
        reply.headers.emplace_back("Content-Range",
                                   "bytes " + std::to_string(range.first) + "-" +
                                       std::to_string(range.first + range.length - 1) + "/" + size);
    }
    return reply;
}

Reply PackageServer::answerFrontPage(const Exchange& exchange) const {
    const std::vector<std::string> names = segmentsAfter(exchange.path, "/brisko_page/v/");
    // Only "/brisko_page/v/<pid>" with nothing after the id is served.
    if (names.size() != 1) return Reply::text(404, "not found\n");
    const ServedPackage* package = catalog.find(names[0]);
    Reply reply;
    // An unknown product still gets an HTML page, but with status 404.
    reply.status = package ? 200 : 404;
    reply.contentType = kHtml;
    reply.body = frontPage(names[0], package);
    return reply;
}

void PackageServer::recordEventReport(const Exchange& exchange,
                                      std::function<void(Reply)> answered) {
    const FormFields fields = requestFields(exchange);
    const std::optional<int32_t> event = parseInt32(fields.get("event"));
    // Only "event" is required; the other fields are kept as absent when they are not sent.
    if (!event) return answered(Reply::text(400, "not recorded: \"event\" must be an integer\n"));
    EventReport report;
    report.peer = exchange.peer;
    report.event = *event;
    report.pid = fields.get("pid");
    report.version = fields.get("version");
    report.param = fields.get("param");
    report.param2 = fields.get("param2");
    report.logid = fields.get("logid");
    report.pc = fields.get("pc");
    report.mac = fields.get("mac");
    report.debug = fields.get("debug");
    report.msg = fields.get("msg");
    answerRecording(reports.submit(std::move(report)), std::move(answered));
}

void PackageServer::recordCrashReport(Exchange& exchange, std::function<void(Reply)> answered) {
    CrashReport report;
    report.peer = exchange.peer;
    CrashUpload upload;
    // Null when begin() did not set up a multipart intake, as for a url-encoded crash report.
    const auto* intake = static_cast<const CrashIntake*>(exchange.handlerState.get());
    FormFields fields;
    if (intake) {
        const MultipartReader& reader = *intake->reader;
        // Refused when the body ended before the form's closing boundary, or when the reader
        // stopped taking it.
        if (!reader.finished())
            return answered(Reply::text(400, "not recorded: the multipart form is incomplete\n"));
        fields.addEncoded(exchange.query);
        // Query fields come first, then only these four form fields.
        for (const auto& name : {"pid", "mac", "version", "pc"})
            if (const auto value = reader.fields().get(name)) fields.add(name, *value);
        if (reader.fileName()) {
            report.dumpName = reader.fileName();
            try {
                // A file part that brought no bytes never created a spooled dump, so an empty one
                // is created here. The report then still carries a dump with the part's name.
                upload.dump = intake->dump ? intake->dump : SpooledDump::create(dumpFolder);
            } catch (const std::exception& error) {
                return answered(Reply::text(500, std::string(error.what()) + "\n"));
            }
        }
    } else {
        // Without an intake, no dump is attached and the fields come from the query and a
        // url-encoded body.
        fields = requestFields(exchange);
    }
    report.pid = fields.get("pid");
    report.mac = fields.get("mac");
    report.version = fields.get("version");
    report.pc = fields.get("pc");
    upload.report = std::move(report);
    answerRecording(reports.submit(std::move(upload)), std::move(answered));
}

void PackageServer::answerRecording(const ReportWriter::Receipt& receipt,
                                    std::function<void(Reply)> answered) {
    if (receipt.outcome == ReportWriter::Outcome::Refused) {
        // The queue is full: the database has been away for long. The
        // launcher does not post again, but the failure shows in its debug
        // output and in the access log, where a silent loss would show
        // nowhere.
        Reply refused = Reply::text(503, "not recorded: the report queue is full\n");
        refused.headers.emplace_back("Retry-After", "10");
        return answered(std::move(refused));
    }
    // When the writer says waiting is not worth it, the answer is sent at once.
    if (!receipt.worthWaiting) return answered(okReply());
    // The timer caps the wait. Whichever comes first, the written notice or the timer, answers and
    // erases the entry; the other then finds nothing.
    auto timer = std::make_unique<asio::steady_timer>(loop->context, kReportAnswerWait);
    const uint64_t sequence = receipt.sequence;
    // The database is slow: the report stays queued, and the answer goes.
    timer->async_wait([this, sequence](boost::system::error_code) {
        const auto it = loop->waiting.find(sequence);
        if (it == loop->waiting.end()) return;
        auto waited = std::move(it->second.answered);
        loop->waiting.erase(it);
        waited(okReply());
    });
    // Only the loop thread touches the entry, so it is stored after the wait starts without any
    // race with the handler.
    loop->waiting[sequence] = {std::move(answered), std::move(timer)};
}

void PackageServer::reportsWritten(uint64_t writtenThrough, bool failing) {
    // Failing: nobody waits for a write that may take long.
    while (!loop->waiting.empty() && (failing || loop->waiting.begin()->first <= writtenThrough)) {
        auto waited = std::move(loop->waiting.begin()->second.answered);
        loop->waiting.erase(loop->waiting.begin());
        waited(okReply());
    }
}

void PackageServer::answerReportsPage(const Exchange& exchange,
                                      std::function<void(Reply)> answered) {
    // Shared by the loop-thread and pool-thread paths, and copied into the pool's task.
    const auto toReply = [](ReportsPage::Answer answer) {
        Reply reply;
        reply.status = static_cast<unsigned>(answer.status);
        reply.contentType = std::move(answer.contentType);
        reply.body = std::move(answer.body);
        reply.headers = std::move(answer.headers);
        // A 401 from the page becomes a Bearer challenge.
        if (answer.asksForToken) reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        // The page holds what launchers reported: never kept in a cache.
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    };
    if (!reportsPage) return answered(Reply::text(404, "the reports page is off\n"));
    FormFields query;
    query.addEncoded(exchange.query);
    // Checked before any credential: a "token" query field, or the token appearing anywhere in the
    // raw or decoded query, is refused with 400.
    if (query.get("token") || reportsPage->revealsToken(exchange.query)) {
        // The address ends up in logs and browser histories.
        Reply refused =
            Reply::text(400,
                        "the token is never taken from the address: send it as "
                        "\"Authorization: Bearer <token>\" or through the page's form\n");
        refused.headers.emplace_back("Cache-Control", "no-store");
        return answered(std::move(refused));
    }
    ReportsPage::Credentials credentials;
    credentials.bearer = bearerToken(exchange.head[http::field::authorization]);
    credentials.cookie = cookie(exchange.head[http::field::cookie], ReportsPage::kCookieName);
    // Logging in and ending sessions run on the loop thread. Only GET and HEAD reach the store.
    if (exchange.head.method() == http::verb::post) {
        const FormFields fields = requestFields(exchange);
        const auto now = ReportsPage::Now::current();
        // A form with "end_sessions" needs existing credentials. Any other post is a login attempt
        // with its "token" field.
        return answered(toReply(fields.get("end_sessions")
                                    ? reportsPage->endSessions(credentials, exchange.path, now)
                                    : reportsPage->logIn(fields.get("token"), exchange.path, now)));
    }
    // The store is read off the loop.
    // The answer (and with it the connection) goes back whole to the loop: a
    // connection must never end on a reader's thread.
    asio::post(loop->pageReaders, [this, credentials, toReply,
                                   answered = std::move(answered)]() mutable {
        // Runs on a pool thread. It may open and read the report store, which is slow next to the
        // loop's work.
        ReportsPage::Answer answer = reportsPage->answer(credentials, ReportsPage::Now::current());
        asio::post(loop->context,
                   [answered = std::move(answered), reply = toReply(std::move(answer))]() mutable {
                       answered(std::move(reply));
                   });
    });
}

}  // namespace kestrow::server
