// The kestrow-server program itself: exit codes, one-line errors, and serve
// stopped by a signal with everything recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "norvcore/norv_api.h"
#include "report_store_fixture.h"
#include "server_fixture.h"
#include "store/report_store.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program with its standard output and error on pipes.
class Program {
  public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> words = {KESTROW_SERVER_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        outFd = out[0];
        errFd = err[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(outFd);
        close(errFd);
    }

    // The next line of standard output, without its line feed; empty when the
    // program ends its output or writes no line within ten seconds.
    std::string readLine() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            const size_t end = outBuffer.find('\n');
            if (end != std::string::npos) {
                std::string line = outBuffer.substr(0, end);
                outBuffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{outFd, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char block[4096];
            const ssize_t got = read(outFd, block, sizeof block);
            if (got <= 0) return {};
            outBuffer.append(block, static_cast<size_t>(got));
        }
    }

    void signal(int number) { kill(pid, number); }

    // Waits for the end; the exit code, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        out = outBuffer + drain(outFd);
        err = drain(errFd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out, err;

  private:
    static std::string drain(int fd) {
        std::string all;
        char block[4096];
        for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;)
            all.append(block, static_cast<size_t>(got));
        return all;
    }

    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    std::string outBuffer;
};

using ServerProgramOnStore = ::testing::TestWithParam<servertest::StoreKind>;

TEST_P(ServerProgramOnStore, ServesUntilStoppedBySignalAndKeepsEveryReport) {
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(stopSignal));
        testsupport::Sandbox sandbox;
        servertest::packSample(sandbox.path(), "7", 1 << 20);
        const servertest::TestReportStore store(GetParam(), sandbox.path());
        std::vector<std::string> args = {"serve", "--packages", (sandbox / "packages").string()};
        for (const std::string& word : store.commandLine()) args.push_back(word);
        Program serve(args);

        const std::string listening = serve.readLine();
        const std::string prefix = "kestrow-server listening on ";
        ASSERT_TRUE(listening.starts_with(prefix + "http://127.0.0.1:")) << listening;
        const std::string base = listening.substr(prefix.size());
        EXPECT_EQ(serve.readLine(), "entry: " + base + "/get_package");
        EXPECT_EQ(serve.readLine(), "package 7: pkg.zip, 1 parts");
        EXPECT_EQ(serve.readLine(), "reports: " + store.location().target);

        const std::wstring report = norv::text::fromUtf8(base + "/log");
        for (int i = 0; i < 20; ++i) {
            RequestParamList form;
            form.Add(L"pid", L"7", 1);
            form.Add(L"event", 6);
            form.Add(L"param", i);
            EXPECT_EQ(NorvAPI::POST(report.c_str(), &form, nullptr), L"ok\n");
        }
        serve.signal(stopSignal);
        EXPECT_EQ(serve.wait(), 0) << serve.err;
        EXPECT_EQ(serve.out, "kestrow-server stopped\n");
        EXPECT_EQ(serve.err, "");

        const auto recorded = store.open()->eventReports(std::nullopt);
        ASSERT_EQ(recorded.size(), 20u);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(recorded[i].param, std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerProgramOnStore, servertest::kBothStores,
                         servertest::storeName);

TEST(ServerProgram, FailuresEndWithOneLineOnStandardError) {
    testsupport::Sandbox sandbox;
    servertest::packSample(sandbox.path(), "7", 1 << 20);
    const servertest::RunningServer occupying(sandbox.path());
    const std::string packages = (sandbox / "packages").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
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
        SCOPED_TRACE(c.args[0] + " " + c.message);
        Program program(c.args);
        EXPECT_EQ(program.wait(), c.exitCode);
        EXPECT_EQ(program.out, "");
        const std::string suffix = c.exitCode == 2 ? " (see kestrow-server --help)\n" : "\n";
        EXPECT_EQ(program.err, "kestrow-server: " + c.message + suffix);
    }
}

TEST(ServerProgram, PackSaysWhatItMade) {
    testsupport::Sandbox sandbox;
    servertest::makeProductFolder(sandbox / "product", 1000);
    Program program({"pack", "--product", (sandbox / "product").string(), "--out",
                     (sandbox / "out").string(), "--pid", "7", "--name", "Demo"});
    EXPECT_EQ(program.wait(), 0) << program.err;
    const uintmax_t size = fs::file_size(sandbox / "out" / "product.zip.part1");
    EXPECT_EQ(program.out, "packed 7: product.zip, " + std::to_string(size) +
                               " bytes in 1 part in " + (sandbox / "out").string() + "\n");
    EXPECT_EQ(program.err, "");
}

TEST(ServerProgram, KeygenAndASignedPackSayWhatTheyMade) {
    testsupport::Sandbox sandbox;
    Program keygen({"keygen", "--out", (sandbox / "keys").string()});
    EXPECT_EQ(keygen.wait(), 0) << keygen.err;
    std::string publicKey = testsupport::readFile(sandbox / "keys" / "publisher.pub");
    ASSERT_FALSE(publicKey.empty());
    publicKey.pop_back();
    EXPECT_EQ(keygen.out, "private key: " + (sandbox / "keys" / "publisher.key").string() +
                              " (keep it secret; only pack --sign-key reads it)\n"
                              "public key: " +
                              (sandbox / "keys" / "publisher.pub").string() +
                              "\nlauncher config.xml: <publickey>" + publicKey + "</publickey>\n");

    Program again({"keygen", "--out", (sandbox / "keys").string()});
    EXPECT_EQ(again.wait(), 1);
    EXPECT_EQ(again.err, "kestrow-server: " + (sandbox / "keys" / "publisher.key").string() +
                             " exists already; keygen never replaces a key (launchers trust it)\n");

    servertest::makeProductFolder(sandbox / "product", 1000);
    Program pack({"pack", "--product", (sandbox / "product").string(), "--out",
                  (sandbox / "out").string(), "--pid", "7", "--name", "Demo", "--sign-key",
                  (sandbox / "keys" / "publisher.key").string(), "--valid-days", "2"});
    EXPECT_EQ(pack.wait(), 0) << pack.err;
    const std::string prefix = "packed 7: product.zip, ";
    EXPECT_TRUE(pack.out.starts_with(prefix)) << pack.out;
    EXPECT_NE(pack.out.find(" in " + (sandbox / "out").string() + ", signed until 20"),
              std::string::npos)
        << pack.out;
    EXPECT_TRUE(pack.out.ends_with("Z\n")) << pack.out;
}

}  // namespace
