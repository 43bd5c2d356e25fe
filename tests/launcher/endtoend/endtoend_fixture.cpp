/*
 * Helpers for the end-to-end tests that run kestrow-server, nginx and kestrow as child processes
 * inside a sandbox. packDemo builds the product folder and packs it through a one-shot server
 * command. ServerProcess or NginxProcess then serves the parts, and runToSetup drives kestrow's
 * lines front-end from Start to Setup through a LinesPeer. Afterwards, reportsIn and reportLinesIn
 * read back the server's report database, partAnswersIn reads its access log, and expectSameTree
 * compares the extracted tree with the product.
 */
#include "endtoend_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/eventually.h"
#include "support/installed_program.h"
#include "support/shell_command.h"
#include "testkit/sandbox.h"

namespace endtoend {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::shellQuoted;
using testsupport::writeFile;

namespace {

std::string randomBytes(size_t size) {
    // The fixed seed makes a given size yield the same bytes on every call and every run, so
    // packed archives and their parts are reproducible.
    std::mt19937 generator(13);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A port of 127.0.0.1 that was free a moment ago.
int freePort() {
    // Binding port 0 of the loopback address lets the kernel pick a free port, which getsockname
    // then reads back.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (probe >= 0) close(probe);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    // The probe is closed before the port is returned, so the port is only free "a moment ago";
    // NginxProcess retries for that reason.
    close(probe);
    return ntohs(address.sin_port);
}

// The words of a `reports` line; a quoted value loses its quotes and escapes.
std::vector<std::string> listingWords(const std::string& line) {
    // Starts with one empty word so the first character has somewhere to go; consecutive unquoted
    // spaces yield empty words.
    std::vector<std::string> words(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Escapes count only inside quotes, and a backslash at the very end is kept as is. For
        // example, msg="a b\n" gives the single word msg=a b followed by a newline.
        if (quoted && c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            words.back() += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

}  // namespace

void makeProduct(const fs::path& folder, const fs::path& record, size_t payloadSize) {
    fs::create_directories(folder / "data" / "empty");
    writeFile(folder / "setup.exe", "#!/bin/sh\necho 'demo setup ran'\nprintf '%s\\n' \"$@\" >" +
                                        shellQuoted(record.string()) + "\n");
    fs::permissions(folder / "setup.exe", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    writeFile(folder / "data" / "payload.bin", randomBytes(payloadSize));
    writeFile(folder / "\xE8\xAF\xB4\xE6\x98\x8E.txt", "\xE4\xBA\xA7\xE5\x93\x81\n");
}

std::string runServerCommand(const std::vector<std::string>& arguments,
                             std::chrono::seconds limit) {
    testsupport::ChildProcess::Options options;
    options.commandLine = {KESTROW_SERVER_PROGRAM};
    options.commandLine.insert(options.commandLine.end(), arguments.begin(), arguments.end());
    options.captureOutput = true;
    options.captureErrors = true;
    testsupport::ChildProcess server(options);
    // EXPECT rather than ASSERT, so the caller still gets the output after a failure is recorded.
    EXPECT_EQ(server.wait(limit), 0) << testing::PrintToString(arguments) << "\n" << server.errors();
    return server.output();
}

ServerProcess::ServerProcess(const std::vector<std::string>& serveArguments,
                             const fs::path& errorFile) {
    // With "--port 0" the server picks its own port and announces it in the banner line read
    // below.
    std::vector<std::string> commandLine = {KESTROW_SERVER_PROGRAM, "serve", "--port", "0"};
    commandLine.insert(commandLine.end(), serveArguments.begin(), serveArguments.end());
    testsupport::ChildProcess::Options options;
    options.commandLine = commandLine;
    options.output = output.frontEndOutput();
    options.errorFile = errorFile;
    process = std::make_unique<testsupport::ChildProcess>(options);
    const std::string prefix = "kestrow-server listening on ";
    const std::vector<std::string> banner =
        output.readUntil([&](const std::string& line) { return line.starts_with(prefix); });
    // readUntil may stop without a matching line, so the last line is checked as well as whether
    // any came.
    if (banner.empty() || !banner.back().starts_with(prefix))
        throw std::runtime_error("kestrow-server did not start: " + readFile(errorFile));
    base = banner.back().substr(prefix.size());
}

ServerProcess::~ServerProcess() { stop(); }

std::optional<int> ServerProcess::stop() {
    // Only a received exit status is cached; when the wait yields none, a later call signals and
    // waits again.
    if (!exitStatus) {
        process->signal(SIGTERM);
        exitStatus = process->wait(30s);
    }
    return exitStatus;
}

std::optional<fs::path> NginxProcess::binary() { return testsupport::installedProgram("nginx"); }

NginxProcess::NginxProcess(const fs::path& work, const fs::path& root) {
    const std::optional<fs::path> nginx = binary();
    if (!nginx) throw std::runtime_error("nginx is not installed");
    fs::create_directories(work);
    // The port is free when chosen but may be taken before nginx binds it:
    // nginx then ends at once, and another port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = freePort();
        // The configuration is whatever the NGINX_LOOPBACK_CONFIG script prints for this work
        // folder, root and port.
        writeFile(work / "nginx.conf", testsupport::shellOutput(shellQuoted(NGINX_LOOPBACK_CONFIG) +
                                                                " " + shellQuoted(work.string()) +
                                                                " " + shellQuoted(root.string()) +
                                                                " " + std::to_string(port)));
        // A pid file left by an earlier attempt would make listening() true before this nginx has
        // bound its port.
        fs::remove(work / "nginx.pid");
        testsupport::ChildProcess::Options options;
        options.commandLine = {nginx->string(), "-e", (work / "error.log").string(), "-p",
                               work.string(),   "-c", (work / "nginx.conf").string()};
        options.errorFile = work / "stderr";
        process = std::make_unique<testsupport::ChildProcess>(options);
        // nginx writes its pid file once its sockets listen.
        const auto listening = [&] { return fs::exists(work / "nginx.pid"); };
        // Waiting ends early when nginx exits, as it does when the port was taken; the result is
        // ignored because listening() decides below.
        testsupport::eventually([&] { return listening() || process->wait(0ms); }, 10s, 20ms);
        if (listening()) {
            base = "http://127.0.0.1:" + std::to_string(port);
            return;
        }
    }
    throw std::runtime_error("nginx did not start: " + readFile(work / "error.log"));
}

NginxProcess::~NginxProcess() {
    // The exit status is not checked: an nginx failure shows up in the tests' requests instead.
    process->signal(SIGTERM);
    process->wait(30s);
}

std::vector<Report> reportsIn(const fs::path& database) {
    std::vector<Report> reports;
    std::istringstream lines(runServerCommand({"reports", "--db", database.string()}));
    for (std::string line; std::getline(lines, line);) {
        // Lines not starting with "event " are skipped; within a report, words without '=' and
        // unknown names are ignored, so absent fields keep their defaults and msg stays empty.
        if (!line.starts_with("event ")) continue;
        Report report;
        for (const std::string& word : listingWords(line)) {
            const size_t equals = word.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
            // std::stoi throws on a non-numeric event value, which ends the test with an
            // exception.
            if (name == "event") report.event = std::stoi(value);
            if (name == "param") report.param = value;
            if (name == "param2") report.param2 = value;
            if (name == "msg") report.msg = value;
        }
        reports.push_back(report);
    }
    return reports;
}

std::vector<std::string> reportLinesIn(const fs::path& database) {
    std::vector<std::string> lines;
    for (const Report& report : reportsIn(database)) {
        std::string line = std::to_string(report.event) + " " + report.param + " " + report.param2 +
                           (report.msg ? " " + *report.msg : "");
        // Only a "7 0 0" directly after another "7 0 0" is dropped: "6 3 3 1", "7 0 0", "7 0 0",
        // "8 1 3" gives one "7 0 0". A 7 carrying a message never matches.
        if (line == "7 0 0" && !lines.empty() && lines.back() == line) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<PartAnswer> partAnswersIn(const std::string& accessLog, const std::string& file) {
    std::vector<PartAnswer> answers;
    std::istringstream lines(accessLog);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, peer, method, target, status, bytes, range;
        // Each log line is read as time, peer, method, target, status, bytes and range words;
        // missing words stay empty and fail the checks below.
        words >> time >> peer >> method >> target >> status >> bytes >> range;
        const std::string prefix = "range=bytes=";
        const size_t dash = range.find('-');
        // Open ranges such as "bytes=100-" are skipped because they have nothing after the dash.
        if (method != "GET" || !target.ends_with("/" + file) || !range.starts_with(prefix) ||
            dash == std::string::npos || dash + 1 == range.size())
            continue;
        // stoull stops at the dash, so "range=bytes=0-131071" gives first 0 and last 131071; the
        // sent count is the bytes word without its first six characters.
        answers.push_back({target, std::stoull(range.substr(prefix.size())),
                           std::stoull(range.substr(dash + 1)), std::stoull(bytes.substr(6))});
    }
    return answers;
}

// kestrow's download folder must exist before any test writes its configuration or runs it.
void EndToEnd::SetUp() { fs::create_directories(downloads); }

void EndToEnd::packDemo(size_t payloadSize, const std::string& partSize,
                        const std::vector<std::string>& more) {
    makeProduct(product, record, payloadSize);
    std::vector<std::string> command = {
        "pack",   "--product",      product.string(), "--out",        (packages / "demo").string(),
        "--pid",  "demo",           "--name",         "Demo product", "--part-size",
        partSize, "--archive-name", "demo.zip"};
    command.insert(command.end(), more.begin(), more.end());
    // The pack output is discarded; only its exit status within the default 60 seconds is checked.
    runServerCommand(command);
}

std::unique_ptr<testsupport::ChildProcess> EndToEnd::startAndPressStart(
    LinesPeer& peer, const std::vector<std::string>& arguments, const std::string& errorName) {
    auto program = kestrow.startLines(peer, arguments, sandbox / errorName);
    // Waits up to 20 seconds for the Start button's caption; on failure Start is still clicked and
    // the program returned, so the caller's waits fail instead.
    const std::vector<std::string> started = peer.readUntil("1000 caption Download", 20s);
    EXPECT_TRUE(contains(started, "1000 caption Download"))
        << testing::PrintToString(started) << readFile(sandbox / errorName);
    peer.say("click 1000");
    return program;
}

void EndToEnd::runToSetup(const std::vector<std::string>& arguments, const std::string& errorName) {
    LinesPeer peer;
    const auto program = startAndPressStart(peer, arguments, errorName);
    // Button 1005 becomes enabled once extraction has finished; without it the ASSERT returns, and
    // the program process ends with its pointer.
    const std::vector<std::string> finished = peer.readUntil("1005 enabled 1", 60s);
    ASSERT_TRUE(contains(finished, "1005 enabled 1")) << testing::PrintToString(finished);
    peer.say("click 1005");
    // A clean run means exit status 0 and nothing at all on standard error.
    EXPECT_EQ(program->wait(30s), 0);
    EXPECT_EQ(readFile(sandbox / errorName), "");
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

void expectSameTree(const fs::path& original, const fs::path& copy) {
    const std::set<std::string> names = testsupport::folderTree(original);
    EXPECT_EQ(testsupport::folderTree(copy), names);
    for (const std::string& name : names) {
        // Folders are compared only by name through the tree sets; contents are compared for
        // regular files alone.
        if (!fs::is_regular_file(original / name)) continue;
        EXPECT_TRUE(readFile(original / name) == readFile(copy / name)) << name << " differs";
        // Only the owner's execute bit is compared, which is what keeps setup.exe runnable after
        // extraction.
        EXPECT_EQ(fs::status(copy / name).permissions() & fs::perms::owner_exec,
                  fs::status(original / name).permissions() & fs::perms::owner_exec)
            << name;
    }
}

}  // namespace endtoend
