// Fixtures of the end-to-end tests: the kestrow-server program and nginx run
// as processes on 127.0.0.1, a product folder with a setup program that
// records its arguments, and readers of what the server recorded (its report
// database, its access log).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/ui/kestrow_program.h"
#include "support/ui/ui_test_support.h"
#include "testkit/sandbox.h"

namespace endtoend {

using namespace std::chrono_literals;

// Makes a product folder: an executable setup.exe (a shell script that says
// it ran and writes its arguments, one a line, into `record`), `payloadSize`
// bytes of incompressible data in a subfolder, a file with a Chinese name
// and an empty folder.
void makeProduct(const std::filesystem::path& folder, const std::filesystem::path& record,
                 size_t payloadSize);

// Runs `kestrow-server <arguments>` to its end; its standard output. Fails
// the test (and returns what came) when it does not end with 0 within `limit`.
std::string runServerCommand(const std::vector<std::string>& arguments,
                             std::chrono::seconds limit = std::chrono::seconds(60));

// `kestrow-server serve` as a process, on a free port of 127.0.0.1; stopped
// with SIGTERM at destruction.
class ServerProcess {
  public:
    // `serveArguments` come after "serve --port 0". Throws std::runtime_error
    // when it does not say where it listens within ten seconds.
    explicit ServerProcess(const std::vector<std::string>& serveArguments,
                           const std::filesystem::path& errorFile);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& baseUrl() const { return base; }
    // Stops it as a user does (SIGTERM); its exit status. Idempotent.
    std::optional<int> stop();

  private:
    LinesPeer output;
    std::unique_ptr<testsupport::ChildProcess> process;
    std::string base;
    std::optional<int> exitStatus;
};

// nginx serving `root` on a free port of 127.0.0.1 with a configuration of
// its own in `work` (scripts/nginx-loopback-config); stopped at destruction.
class NginxProcess {
  public:
    // The nginx binary of this machine; none when it is not installed.
    static std::optional<std::filesystem::path> binary();

    // Throws std::runtime_error when it does not answer.
    NginxProcess(const std::filesystem::path& work, const std::filesystem::path& root);
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    const std::string& baseUrl() const { return base; }

  private:
    std::unique_ptr<testsupport::ChildProcess> process;
    std::string base;
};

// One event report as `kestrow-server reports` lists it.
struct Report {
    int event = -1;
    std::string param;
    std::string param2;
    std::optional<std::string> msg;
};
std::vector<Report> reportsIn(const std::filesystem::path& database);
// The same, each as "<event> <param> <param2>[ <msg>]", with a repeated
// report of the download's end (7) counted once: the queue raises that end
// again when its next poll comes before the join stage has begun, which a
// busy machine shows now and then.
std::vector<std::string> reportLinesIn(const std::filesystem::path& database);

// One part answer of the server's access log.
struct PartAnswer {
    std::string target;
    uint64_t first = 0;  // first byte asked for
    uint64_t last = 0;   // last byte asked for
    uint64_t sent = 0;   // body bytes sent
};
// The GET answers to "bytes=A-B" ranges in the access log whose target ends
// with "/<file>", in the log's order.
std::vector<PartAnswer> partAnswersIn(const std::string& accessLog, const std::string& file);

// A sandbox with a copy of the kestrow program and the places of one package
// "demo": the product folder, the server's packages folder and report
// database, and kestrow's download folder. Skips the test where the
// program's drive probes would reach outside the sandbox.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override;

    // Makes the product (makeProduct, with `payloadSize` bytes of data) and
    // packs it with `kestrow-server pack` as package "demo", archive
    // demo.zip, in parts of `partSize` bytes (K allowed); `more` are further
    // options of pack.
    void packDemo(size_t payloadSize, const std::string& partSize,
                  const std::vector<std::string>& more = {});

    // Starts kestrow (lines front-end) with `arguments` and presses Start once
    // its window is up; its standard error goes to "<sandbox>/<errorName>".
    // Fails the test (the returned process then ends at destruction) when the
    // window does not come.
    std::unique_ptr<testsupport::ChildProcess> startAndPressStart(
        LinesPeer& peer, const std::vector<std::string>& arguments, const std::string& errorName);

    // A whole run: start, Start, Setup once the package is extracted, and
    // kestrow's end with 0.
    void runToSetup(const std::vector<std::string>& arguments, const std::string& errorName);

    testsupport::Sandbox sandbox;
    testsupport::KestrowProgram kestrow{sandbox.path(),
                                        {KESTROW_PROGRAM, NORVCORE_LIBRARY, KESTROW_UI_TEXTS}};
    std::filesystem::path product = sandbox / "product";
    std::filesystem::path packages = sandbox / "packages";
    std::filesystem::path downloads = sandbox / "downloads";
    std::filesystem::path database = sandbox / "reports.db";
    // What the product's setup.exe writes its arguments into.
    std::filesystem::path record = sandbox / "setup-arguments";
};

bool contains(const std::vector<std::string>& lines, const std::string& line);

// Expects `copy` to hold exactly the files and folders of `original`, each
// file byte for byte.
void expectSameTree(const std::filesystem::path& original, const std::filesystem::path& copy);

}  // namespace endtoend
