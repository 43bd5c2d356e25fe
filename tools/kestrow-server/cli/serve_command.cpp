/*
 * Backs the serve command. parseServeOptions turns the command line into ServeOptions, checking
 * each number's range, and ServeSession builds the running server from them. The session loads the
 * package catalog, opens the report store for recording behind a ReportWriter, creates the
 * optional reports page and access log, and hands all of them to a PackageServer that starts
 * listening inside the constructor. The session owns these through unique_ptr; stop halts the
 * server before the writer, and the destructor calls stop.
 */
#include "cli/serve_command.h"

#include <charconv>
#include <fstream>
#include <iostream>

#include "cli/report_store_option.h"
#include "command/byte_count.h"
#include "command/command_error.h"
#include "command/command_options.h"
#include "package/package_catalog.h"
#include "package/package_names.h"
#include "serve/access_log.h"
#include "serve/package_reply.h"
#include "serve/package_server.h"
#include "serve/reports_page.h"
#include "sign/package_signing.h"
#include "store/report_writer.h"

namespace kestrow::server {

namespace {

// Launchers that hold the publisher's key refuse an expired package: the
// banner says so, since only packing again (with the key) renews it.
std::string signatureNote(const PackageDescription& description) {
    // Compares with the current time on each call, so a banner built later can change from signed
    // until to EXPIRED.
    if (!description.isSigned()) return "";
    return (secondsSince1970() < description.expires ? ", signed until "
                                                     : ", signature EXPIRED at ") +
           utcTimeText(description.expires);
}

int parsePort(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Port 0 is accepted; port() always reports what the server holds, not this value.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 ||
        port > 65535)
        throw UsageError("--port must be a number from 0 to 65535");
    return port;
}

std::string parsePartsBase(std::string base) {
    const std::optional<std::string> url = httpBaseUrl(std::move(base));
    if (!url) throw UsageError("--parts-base must be an http:// or https:// URL");
    return *url;
}

// 900 MiB is 943,718,400 bytes, under the SQLite limit of 1e9 bytes noted where it is used.
constexpr uint64_t kLargestDumpMiB = 900;

// A whole number from `least` up; throws UsageError naming the option.
uint64_t parseCount(const std::string& text, const std::string& option, uint64_t least) {
    // Accepts least up to 2^40 (1,099,511,627,776); only least 0 and 1 are used here, which the
    // message words as 0 or more and above 0.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
        value > (uint64_t{1} << 40))
        throw UsageError("--" + option + " must be a whole number" +
                         (least == 0 ? std::string(" (0 or more)") : " above 0"));
    return value;
}

// The token as a file holds it: its first line. A file keeps the token out
// of the process list, where every user of the machine reads the command
// line.
std::string readTokenFile(const std::string& file) {
    std::ifstream in(file);
    std::string token;
    if (!in || !std::getline(in, token)) throw CommandError("cannot read the token file " + file);
    // Trailing carriage returns, spaces and tabs are trimmed, so a file with CRLF endings or
    // trailing blanks gives the same token; leading blanks stay.
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
        token.pop_back();
    // An unreadable file is a CommandError, while a readable file whose first line is blank is a
    // UsageError.
    if (token.empty()) throw UsageError("the token file " + file + " holds no token");
    return token;
}

size_t parseQueueLimit(const std::string& text) {
    size_t limit = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // A queue limit of 0 is refused, as are empty text and any trailing characters.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || limit == 0)
        throw UsageError("--report-queue must be a whole number above 0");
    return limit;
}

}  // namespace

ServeOptions parseServeOptions(const std::vector<std::string>& args) {
    const CommandOptions given(args, {"packages",
                                      "address",
                                      "port",
                                      "parts-base",
                                      kDatabaseOption,
                                      kReportsOption,
                                      "reports-token",
                                      "reports-token-file",
                                      "report-queue",
                                      "access-log",
                                      "throttle",
                                      "dump-folder",
                                      "head-timeout",
                                      "idle-timeout",
                                      "min-body-rate",
                                      "max-connections-per-address",
                                      "max-connections",
                                      "ipv6-prefix-length",
                                      "max-dump-mib",
                                      "crash-reports-per-minute"});
    ServeOptions options;
    options.packages = given.required("packages");
    // Without --address, the default already set in ServeOptions stays.
    options.address = given.value("address").value_or(options.address);
    if (options.address.empty()) throw UsageError("--address must not be empty");
    if (const auto port = given.value("port")) options.port = parsePort(*port);
    if (const auto base = given.value("parts-base")) options.partsBase = parsePartsBase(*base);
    options.reports = reportStoreLocation(given);
    if (const auto token = given.value("reports-token")) {
        if (token->empty()) throw UsageError("--reports-token must not be empty");
        options.reportsToken = *token;
    }
    if (const auto file = given.value("reports-token-file")) {
        // Checked after --reports-token is read, so giving both is refused whatever order they
        // come in.
        if (options.reportsToken)
            throw UsageError("--reports-token and --reports-token-file do not go together");
        options.reportsToken = readTokenFile(*file);
    }
    if (const auto limit = given.value("report-queue"))
        options.reportQueue = parseQueueLimit(*limit);
    if (const auto log = given.value("access-log")) options.accessLog = *log;
    if (const auto rate = given.value("throttle")) {
        const std::optional<uint64_t> bytes = parseByteCount(*rate);
        if (!bytes)
            throw UsageError(
                "--throttle must be a whole number of bytes per second above 0 (K, M, G allowed)");
        options.throttle = *bytes;
    }
    if (const auto folder = given.value("dump-folder")) options.dumpFolder = *folder;
    ConnectionLimits& limits = options.limits;
    if (const auto seconds = given.value("head-timeout"))
        limits.headDeadline = std::chrono::seconds(parseCount(*seconds, "head-timeout", 1));
    if (const auto seconds = given.value("idle-timeout"))
        limits.idleTimeout = std::chrono::seconds(parseCount(*seconds, "idle-timeout", 1));
    if (const auto rate = given.value("min-body-rate")) {
        // The text 0 is taken directly instead of through parseByteCount, whose other uses here
        // all promise a value above 0.
        const std::optional<uint64_t> bytes = *rate == "0" ? 0 : parseByteCount(*rate);
        if (!bytes)
            throw UsageError(
                "--min-body-rate must be a whole number of bytes per second (K allowed)");
        limits.minimumBodyRate = *bytes;
    }
    if (const auto count = given.value("max-connections-per-address"))
        limits.connectionsPerAddress = parseCount(*count, "max-connections-per-address", 0);
    if (const auto count = given.value("max-connections"))
        limits.connections = parseCount(*count, "max-connections", 1);
    if (const auto bits = given.value("ipv6-prefix-length")) {
        // The prefix is checked against 128 after the count is read, with 1 as the least.
        limits.ipv6PrefixLength = static_cast<unsigned>(parseCount(*bits, "ipv6-prefix-length", 1));
        if (limits.ipv6PrefixLength > 128)
            throw UsageError("--ipv6-prefix-length must be at most 128");
    }
    if (const auto mib = given.value("max-dump-mib")) {
        // SQLite holds a value of up to 1e9 bytes.
        const uint64_t dumpMiB = parseCount(*mib, "max-dump-mib", 1);
        if (dumpMiB > kLargestDumpMiB)
            throw UsageError("--max-dump-mib must be at most " + std::to_string(kLargestDumpMiB));
        // Shifting by 20 turns MiB into bytes: 900 gives 943,718,400.
        limits.crashReportBodyLimit = dumpMiB << 20;
    }
    if (const auto count = given.value("crash-reports-per-minute"))
        limits.crashReportsPerMinute =
            static_cast<unsigned>(parseCount(*count, "crash-reports-per-minute", 0));
    return options;
}

ServeSession::ServeSession(const ServeOptions& options)
    : options(options),
      catalog(std::make_unique<PackageCatalog>(PackageCatalog::load(options.packages))) {
    ReportWriter::Limits limits;
    limits.queuedReports = options.reportQueue;
    // A caller's notice function is used when set; otherwise each line goes to standard error
    // after the prefix kestrow-server: and a flush.
    auto notice = options.notice ? options.notice : [](const std::string& line) {
        std::cerr << "kestrow-server: " << line << std::endl;
    };
    writer = std::make_unique<ReportWriter>(
        openReportStore(options.reports, ReportStore::Access::Record), limits, std::move(notice));
    // The reports page exists only with a token; the server otherwise gets a null pointer, as it
    // does for a missing access log.
    if (options.reportsToken)
        reportsPage = std::make_unique<ReportsPage>(options.reports, *options.reportsToken);
    if (options.accessLog) accessLog = std::make_unique<AccessLog>(*options.accessLog);
    ConnectionLimits connectionLimits = options.limits;
    // The throttle joins a local copy of the limits as partPace, leaving options.limits as parsed.
    connectionLimits.partPace = options.throttle;
    server = std::make_unique<PackageServer>(
        *catalog, *writer, reportsPage.get(), options.partsBase, accessLog.get(), connectionLimits,
        options.dumpFolder.empty() ? std::filesystem::temp_directory_path() : options.dumpFolder);
    // Starting here means a built session is already listening, and a failed start throws out of
    // the constructor.
    server->start(options.address, options.port);
}

ServeSession::~ServeSession() { stop(); }

int ServeSession::port() const { return server->port(); }

std::string ServeSession::baseUrl() const {
    // The port comes from the server rather than the options, so with --port 0 the URL names the
    // port the server holds.
    return "http://" + urlHost(options.address) + ":" + std::to_string(port());
}

// Lists the entry URL, each package with its archive name, part count and signature state, the
// report store, and the reports page only when a token was given.
std::string ServeSession::banner() const {
    std::string text = "kestrow-server listening on " + baseUrl() + "\n";
    text += "entry: " + baseUrl() + "/get_package\n";
    for (const auto& [pid, package] : catalog->packages())
        text += "package " + pid + ": " + package.description.fname + ", " +
                std::to_string(package.description.parts.size()) + " parts" +
                signatureNote(package.description) + "\n";
    text += "reports: " + options.reports.shown() + "\n";
    if (reportsPage) text += "reports page: " + baseUrl() + "/reports/\n";
    return text;
}

void ServeSession::flushReports() { writer->flush(); }

// The server is stopped before the writer that it sends reports to.
void ServeSession::stop() {
    server->stop();
    writer->stop();
}

}  // namespace kestrow::server
