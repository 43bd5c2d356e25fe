// The kestrow-server program itself: exit codes, one-line errors, and serve
// stopped by a signal with everything recorded.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "norvcore/norv_api.h"
#include "report_store_fixture.h"
#include "server_fixture.h"
#include "store/report_store.h"
#include "support/child_process.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ChildProcess;

// The program with its standard output and error collected.
ChildProcess::Options serverProgram(const std::vector<std::string>& args) {
    // Runs the program named by KESTROW_SERVER_PROGRAM with args after it, capturing both streams
    // so tests can compare them whole.
    ChildProcess::Options options;
    options.commandLine = {KESTROW_SERVER_PROGRAM};
    options.commandLine.insert(options.commandLine.end(), args.begin(), args.end());
    options.captureOutput = true;
    options.captureErrors = true;
    return options;
}

// Bounds each wait for a child to exit.
constexpr std::chrono::seconds kRunLimit{60};

using ServerProgramOnStore = ::testing::TestWithParam<servertest::StoreKind>;

// For each store kind, serve runs twice in a fresh sandbox, stopped once by SIGTERM and once by
// SIGINT; each round checks exit code 0, the full standard output, an empty standard error and all
// 20 reports stored in order.
TEST_P(ServerProgramOnStore, ServesUntilStoppedBySignalAndKeepsEveryReport) {
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        // Names the signal in failure messages so the two rounds can be told apart.
        SCOPED_TRACE(strsignal(stopSignal));
        testsupport::Sandbox sandbox;
        servertest::packSample(sandbox.path(), "7", 1 << 20);
        const servertest::TestReportStore store(GetParam(), sandbox.path());
        std::vector<std::string> args = {"serve", "--packages", (sandbox / "packages").string()};
        // store.commandLine() gives the options that point serve at this round's store.
        for (const std::string& word : store.commandLine()) args.push_back(word);
        ChildProcess serve(serverProgram(args));

        // If serve exits before printing, value_or yields an empty line and the prefix check
        // fails.
        const std::string listening = serve.readLine().value_or("");
        const std::string prefix = "kestrow-server listening on ";
        ASSERT_TRUE(listening.starts_with(prefix + "http://127.0.0.1:")) << listening;
        const std::string base = listening.substr(prefix.size());
        // What it says on start, kept to compare its whole output at the end.
        std::string said = listening + "\n";
        // The next three start-up lines must come in this order: entry URL, package, report store
        // target.
        for (const std::string& line :
             {"entry: " + base + "/get_package", std::string("package 7: pkg.zip, 1 parts"),
              "reports: " + store.location().target}) {
            EXPECT_EQ(serve.readLine(), line);
            said += line + "\n";
        }

        // The POST call takes a wide-string URL, so the UTF-8 URL is converted first.
        const std::wstring report = norv::text::fromUtf8(base + "/log");
        for (int i = 0; i < 20; ++i) {
            RequestParamList form;
            form.Add(L"pid", L"7", 1);
            form.Add(L"event", 6);
            // param i lets the order of stored reports be checked afterwards.
            form.Add(L"param", i);
            EXPECT_EQ(NorvAPI::POST(report.c_str(), &form, nullptr), L"ok\n");
        }
        // The signal comes only after all 20 posts were answered, so every report was accepted
        // before shutdown.
        serve.signal(stopSignal);
        EXPECT_EQ(serve.wait(kRunLimit), 0) << serve.errors();
        // Output must be exactly the start-up lines plus one final stopped line.
        EXPECT_EQ(serve.output(), said + "kestrow-server stopped\n");
        EXPECT_EQ(serve.errors(), "");

        const auto recorded = store.open()->eventReports(std::nullopt);
        // Reports must come back in posting order, checked by param.
        ASSERT_EQ(recorded.size(), 20u);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(recorded[i].param, std::to_string(i));
    }
}

// Runs the suite once per store kind in kBothStores, naming each run with storeName.
INSTANTIATE_TEST_SUITE_P(Stores, ServerProgramOnStore, servertest::kBothStores,
                         servertest::storeName);

// Each failing invocation must exit nonzero, print nothing on standard output and write exactly
// one line, prefixed with the program name, to standard error.
TEST(ServerProgram, FailuresEndWithOneLineOnStandardError) {
    testsupport::Sandbox sandbox;
    servertest::packSample(sandbox.path(), "7", 1 << 20);
    // This server keeps its port for the whole test, so serve on that port meets "Address already
    // in use".
    const servertest::RunningServer occupying(sandbox.path());
    const std::string packages = (sandbox / "packages").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 1 marks failures met while running (missing files or folders, a busy port, no
    // database); 2 marks bad or conflicting arguments.
    const Case cases[] = {
        {{"pack", "--product", (sandbox / "absent").string(), "--out", (sandbox / "o").string(),
          "--pid", "1", "--name", "n"},
         1,
         "the product " + (sandbox / "absent").string() + " does not exist"},
        {{"pack", "--product", "p", "--out", "o", "--pid", "1", "--name", "n", "--part-size", "0"},
         2,
         "--part-size must be a whole number of bytes above 0 (K, M, G allowed)"},
        {{"serve", "--packages", (sandbox / "absent").string()},
         1,
         "cannot read the packages folder " + (sandbox / "absent").string() +
             ": No such file or directory"},
        {{"serve", "--packages", packages, "--db", (sandbox / "2.db").string(), "--port",
          std::to_string(occupying.port())},
         1,
         "cannot listen on 127.0.0.1:" + std::to_string(occupying.port()) +
             ": Address already in use"},
        {{"serve", "--packages", packages, "--port", "70000"},
         2,
         "--port must be a number from 0 to 65535"},
        {{"serve", "--packages", packages, "--throttle", "fast"},
         2,
         "--throttle must be a whole number of bytes per second above 0 (K, M, G allowed)"},
        {{"serve", "--packages", packages, "--report-queue", "0"},
         2,
         "--report-queue must be a whole number above 0"},
        {{"serve", "--packages", packages, "--reports-token", ""},
         2,
         "--reports-token must not be empty"},
        {{"serve", "--packages", packages, "--reports-token-file", (sandbox / "absent").string()},
         1,
         "cannot read the token file " + (sandbox / "absent").string()},
        {{"serve", "--packages", packages, "--reports-token", "t", "--reports-token-file", "f"},
         2,
         "--reports-token and --reports-token-file do not go together"},
        {{"serve", "--packages", packages, "--head-timeout", "0"},
         2,
         "--head-timeout must be a whole number above 0"},
        {{"serve", "--packages", packages, "--max-connections-per-address", "many"},
         2,
         "--max-connections-per-address must be a whole number (0 or more)"},
        {{"serve", "--packages", packages, "--max-connections", "0"},
         2,
         "--max-connections must be a whole number above 0"},
        {{"serve", "--packages", packages, "--ipv6-prefix-length", "129"},
         2,
         "--ipv6-prefix-length must be at most 128"},
        {{"serve", "--packages", packages, "--max-dump-mib", "0"},
         2,
         "--max-dump-mib must be a whole number above 0"},
        {{"serve", "--packages", packages, "--min-body-rate", "slow"},
         2,
         "--min-body-rate must be a whole number of bytes per second (K allowed)"},
        {{"serve", "--packages", packages, "--db", "a.db", "--reports", "postgresql://h/d"},
         2,
         "--db and --reports name two stores: give one"},
        {{"serve", "--packages", packages, "--reports", "a.db"},
         2,
         "--reports must be a postgresql:// URL"},
        {{"reports", "--db", (sandbox / "absent.db").string()},
         1,
         "there is no report database at " + (sandbox / "absent.db").string()},
        {{"publish"}, 2, "unknown command \"publish\""},
    };
    for (const Case& c : cases) {
        // The trace shows the command and expected message, since every case runs through the same
        // body.
        SCOPED_TRACE(c.args[0] + " " + c.message);
        ChildProcess program(serverProgram(c.args));
        EXPECT_EQ(program.wait(kRunLimit), c.exitCode);
        EXPECT_EQ(program.output(), "");
        // Only exit code 2 gets the --help hint; exit 1 ends the line right after the message.
        const std::string suffix = c.exitCode == 2 ? " (see kestrow-server --help)\n" : "\n";
        EXPECT_EQ(program.errors(), "kestrow-server: " + c.message + suffix);
    }
}

// pack prints one line naming the pid, the archive, its size in bytes, the part count and the
// output folder.
TEST(ServerProgram, PackSaysWhatItMade) {
    testsupport::Sandbox sandbox;
    servertest::makeProductFolder(sandbox / "product", 1000);
    ChildProcess program(
        serverProgram({"pack", "--product", (sandbox / "product").string(), "--out",
                       (sandbox / "out").string(), "--pid", "7", "--name", "Demo"}));
    EXPECT_EQ(program.wait(kRunLimit), 0) << program.errors();
    // The expected size is read from the one part written, so the check does not depend on how
    // well the product compresses.
    const uintmax_t size = fs::file_size(sandbox / "out" / "product.zip.part1");
    EXPECT_EQ(program.output(), "packed 7: product.zip, " + std::to_string(size) +
                                    " bytes in 1 part in " + (sandbox / "out").string() + "\n");
    EXPECT_EQ(program.errors(), "");
}

// keygen writes publisher.key and publisher.pub and prints where, plus the config.xml element; a
// second keygen into the same folder exits 1; then pack signed with that key for 2 days reports
// when the signature ends.
TEST(ServerProgram, KeygenAndASignedPackSayWhatTheyMade) {
    testsupport::Sandbox sandbox;
    ChildProcess keygen(serverProgram({"keygen", "--out", (sandbox / "keys").string()}));
    EXPECT_EQ(keygen.wait(kRunLimit), 0) << keygen.errors();
    std::string publicKey = testsupport::readFile(sandbox / "keys" / "publisher.pub");
    ASSERT_FALSE(publicKey.empty());
    // Drops the file's last character, its trailing newline, so the key fits inside the publickey
    // element.
    publicKey.pop_back();
    EXPECT_EQ(keygen.output(), "private key: " + (sandbox / "keys" / "publisher.key").string() +
                                   " (keep it secret; only pack --sign-key reads it)\n"
                                   "public key: " +
                                   (sandbox / "keys" / "publisher.pub").string() +
                                   "\nlauncher config.xml: <publickey>" + publicKey +
                                   "</publickey>\n");

    ChildProcess again(serverProgram({"keygen", "--out", (sandbox / "keys").string()}));
    // keygen refuses to replace a key that exists.
    EXPECT_EQ(again.wait(kRunLimit), 1);
    EXPECT_EQ(again.errors(),
              "kestrow-server: " + (sandbox / "keys" / "publisher.key").string() +
                  " exists already; keygen never replaces a key (launchers trust it)\n");

    servertest::makeProductFolder(sandbox / "product", 1000);
    ChildProcess pack(
        serverProgram({"pack", "--product", (sandbox / "product").string(), "--out",
                       (sandbox / "out").string(), "--pid", "7", "--name", "Demo", "--sign-key",
                       (sandbox / "keys" / "publisher.key").string(), "--valid-days", "2"}));
    EXPECT_EQ(pack.wait(kRunLimit), 0) << pack.errors();
    const std::string prefix = "packed 7: product.zip, ";
    EXPECT_TRUE(pack.output().starts_with(prefix)) << pack.output();
    // Only the start of the end date ("20") and the final "Z" are checked, since the exact time
    // depends on when the test runs.
    EXPECT_NE(pack.output().find(" in " + (sandbox / "out").string() + ", signed until 20"),
              std::string::npos)
        << pack.output();
    EXPECT_TRUE(pack.output().ends_with("Z\n")) << pack.output();
}

}  // namespace

namespace {

// parseServeOptions is called directly, without starting a server: one call sets every limit, a
// second checks the defaults.
TEST(ServeOptions, TheTokenFileAndTheLimitsAreRead) {
    testsupport::Sandbox sandbox;
    testsupport::writeFile(sandbox / "token", "s3cret-token\n");
    const kestrow::server::ServeOptions options =
        kestrow::server::parseServeOptions({"--packages",
                                            "p",
                                            "--reports-token-file",
                                            (sandbox / "token").string(),
                                            "--head-timeout",
                                            "5",
                                            "--idle-timeout",
                                            "7",
                                            "--min-body-rate",
                                            "2K",
                                            "--max-connections-per-address",
                                            "0",
                                            "--max-dump-mib",
                                            "8",
                                            "--crash-reports-per-minute",
                                            "0",
                                            "--max-connections",
                                            "900",
                                            "--ipv6-prefix-length",
                                            "56"});
    // The token file's trailing newline is not part of the token.
    EXPECT_EQ(options.reportsToken, "s3cret-token");
    EXPECT_EQ(options.limits.headDeadline, std::chrono::seconds(5));
    EXPECT_EQ(options.limits.idleTimeout, std::chrono::seconds(7));
    // 2K is read as 2 × 1024 = 2048 bytes per second.
    EXPECT_EQ(options.limits.minimumBodyRate, 2048u);
    // 0 is accepted here, unlike --max-connections, which the failure cases reject at 0.
    EXPECT_EQ(options.limits.connectionsPerAddress, 0u);
    // --max-dump-mib 8 becomes 8 << 20 = 8388608 bytes.
    EXPECT_EQ(options.limits.crashReportBodyLimit, 8u << 20);
    EXPECT_EQ(options.limits.crashReportsPerMinute, 0u);
    EXPECT_EQ(options.limits.connections, 900u);
    EXPECT_EQ(options.limits.ipv6PrefixLength, 56u);
    // The defaults.
    const kestrow::server::ServeOptions plain =
        kestrow::server::parseServeOptions({"--packages", "p"});
    EXPECT_EQ(plain.limits.headDeadline, std::chrono::seconds(10));
    EXPECT_EQ(plain.limits.idleTimeout, std::chrono::seconds(15));
    // The default dump limit is 32 MiB, 32 << 20 bytes.
    EXPECT_EQ(plain.limits.crashReportBodyLimit, 32u << 20);
    EXPECT_EQ(plain.limits.connectionsPerAddress, kestrow::server::kConnectionsPerAddress);
    EXPECT_EQ(plain.limits.ipv6PrefixLength, 64u);
    EXPECT_EQ(plain.limits.connections, 0u);
}

}  // namespace
