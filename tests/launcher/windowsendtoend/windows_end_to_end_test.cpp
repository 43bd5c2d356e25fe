// kestrow.exe of the Windows build under Wine, in its lines front-end, against
// the kestrow-server program on 127.0.0.1: a signed package in several parts
// downloaded, checked (MD5 and SHA-256), joined, extracted into a folder with
// a non-ASCII name and its setup.exe (a Windows program) started with
// kestrow's arguments; a reply changed after signing refused; a download
// stopped in the middle of a part and resumed by a second run from its range
// files.
#include <gtest/gtest.h>

#include <numeric>

#include "endtoend_fixture.h"
#include "platform/utf8_text.h"
#include "settings/ui_text_catalogue.h"
#include "support/eventually.h"
#include "windows_kestrow.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;
using testsupport::writeFile;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Wine starts slower than Linux programs do, and the first program of a
// prefix starts its services: the waits are long, the tests do not depend on
// them.
constexpr auto kWindowWait = 90s;
constexpr auto kDownloadWait = 240s;

std::string englishText(const wchar_t* key) {
    UiTextCatalogue catalogue;
    catalogue.load(wideFromUtf8(KESTROW_UI_TEXTS), [](const std::wstring&, const std::wstring&) {});
    return utf8FromWide(catalogue.text(L"english", key));
}

class WindowsEndToEnd : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { WinePrefix::stop(); }

    void SetUp() override {
        if (!WindowsKestrow::buildFolder())
            GTEST_SKIP() << "no Windows build: " << KESTROW_WINDOWS_BIN
                         << "/kestrow.exe is missing (scripts/build --target windows)";
        if (!fs::exists(fs::path(KESTROW_WINDOWS_BIN) / "setup_probe.exe"))
            GTEST_SKIP() << "the Windows build has no setup_probe.exe";
        WinePrefix::start();
        kestrow = std::make_unique<WindowsKestrow>(sandbox.path());
        fs::create_directories(downloads);
    }

    // The Linux tests' product with the Windows setup program in place of
    // their script (an ordinary file: Windows keeps no execute bit), packed by
    // kestrow-server as package "demo" (demo.zip) in parts of `partSize`
    // bytes; `more` are further options of pack.
    void packDemo(size_t payloadSize, const std::string& partSize,
                  const std::vector<std::string>& more = {}) {
        makeProduct(product, record, payloadSize);
        fs::copy_file(fs::path(KESTROW_WINDOWS_BIN) / "setup_probe.exe", product / "setup.exe",
                      fs::copy_options::overwrite_existing);
        fs::permissions(product / "setup.exe", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
        std::vector<std::string> command = {"pack",
                                            "--product",
                                            product.string(),
                                            "--out",
                                            (packages / "demo").string(),
                                            "--pid",
                                            "demo",
                                            "--name",
                                            "Demo product",
                                            "--part-size",
                                            partSize,
                                            "--archive-name",
                                            "demo.zip"};
        command.insert(command.end(), more.begin(), more.end());
        runServerCommand(command);
    }

    std::string keygen() {
        runServerCommand({"keygen", "--out", (sandbox / "keys").string()});
        std::string line = readFile(sandbox / "keys" / "publisher.pub");
        if (!line.empty()) line.pop_back();
        return line;
    }

    std::unique_ptr<testsupport::ChildProcess> startAndPressStart(LinesPeer& peer,
                                                                  const Lines& arguments,
                                                                  const std::string& errorName) {
        auto program = kestrow->startLines(peer, arguments, sandbox / errorName,
                                           {"KESTROW_TEST_SETUP_RECORD=" + windowsPath(record)});
        const Lines started = peer.readUntil("1000 caption Download", kWindowWait);
        EXPECT_TRUE(contains(started, "1000 caption Download"))
            << testing::PrintToString(started) << readFile(sandbox / errorName);
        peer.say("click 1000");
        return program;
    }

    // Start, Setup once the package is extracted, and kestrow.exe's end with 0.
    void runToSetup(const Lines& arguments, const std::string& errorName) {
        LinesPeer peer;
        const auto program = startAndPressStart(peer, arguments, errorName);
        const Lines finished = peer.readUntil("1005 enabled 1", kDownloadWait);
        ASSERT_TRUE(contains(finished, "1005 enabled 1"))
            << testing::PrintToString(finished) << readFile(sandbox / errorName);
        peer.say("click 1005");
        EXPECT_EQ(program->wait(60s), 0);
    }

    testsupport::Sandbox sandbox;
    std::unique_ptr<WindowsKestrow> kestrow;
    fs::path product = sandbox / "product";
    fs::path packages = sandbox / "packages";
    fs::path database = sandbox / "reports.db";
    fs::path accessLog = sandbox / "access.log";
    // A download folder whose name no ANSI code page holds whole.
    fs::path downloads = sandbox / "\xE4\xB8\x8B\xE8\xBD\xBD \xC3\xA9";
    fs::path record = sandbox / "setup-arguments";
};

TEST_F(WindowsEndToEnd, SignedPackageInPartsIsCheckedJoinedExtractedAndItsSetupStarted) {
    const std::string key = keygen();
    packDemo(300000, "128K", {"--sign-key", (sandbox / "keys" / "publisher.key").string()});
    ASSERT_TRUE(fs::exists(packages / "demo" / "demo.zip.part3"));
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr");
    kestrow->writeConfig(server.baseUrl() + "/get_package", "demo", downloads, key);

    runToSetup({"--silent", "\xE4\xB8\xA4 words"}, "stderr");

    expectSameTree(product, downloads / "demo");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }, 30s));
    EXPECT_EQ(readFile(record), "--silent\n\xE4\xB8\xA4 words\n");
    EXPECT_EQ(server.stop(), 0);
    for (const char* part : {"demo.zip.part1", "demo.zip.part2", "demo.zip.part3"})
        EXPECT_FALSE(partAnswersIn(readFile(accessLog), part).empty()) << part;
}

TEST_F(WindowsEndToEnd, AReplyChangedAfterSigningIsRefusedAndNothingDownloaded) {
    const std::string key = keygen();
    packDemo(300000, "128K", {"--sign-key", (sandbox / "keys" / "publisher.key").string()});
    const fs::path description = packages / "demo" / "package.json";
    std::string json = readFile(description);
    const size_t name = json.find("Demo product");
    ASSERT_NE(name, std::string::npos);
    writeFile(description, json.replace(name, 12, "Demo product 2"));
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr");
    kestrow->writeConfig(server.baseUrl() + "/get_package", "demo", downloads, key);

    LinesPeer peer;
    const auto program = kestrow->startLines(peer, {}, sandbox / "stderr", {});
    const std::string failure = "messagebox text " + englishText(L"ERROR_NO_NET");
    const Lines lines = peer.readUntil(failure, kWindowWait);
    EXPECT_TRUE(contains(lines, "messagebox text " + englishText(L"ERROR_PACKAGE_NOT_SIGNED")))
        << testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, failure)) << testing::PrintToString(lines);
    EXPECT_EQ(program->wait(60s), 0);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(testsupport::folderTree(downloads).empty());
    EXPECT_TRUE(partAnswersIn(readFile(accessLog), "demo.zip.part1").empty());
}

TEST_F(WindowsEndToEnd, AStoppedDownloadIsResumedFromItsRangeFilesByASecondRun) {
    packDemo(1200000, "640K");
    const uint64_t partSize = fs::file_size(packages / "demo" / "demo.zip.part1");
    const auto keptBytes = [&] {
        uint64_t total = 0;
        for (int i = 0; i < 10; ++i) {
            const fs::path file = downloads / ("demo.parts/1.part" + std::to_string(i));
            if (fs::exists(file)) total += fs::file_size(file);
        }
        return total;
    };

    // First run: Start, then Stop once a tenth of the first part is on disk;
    // the first part's answers are paced so that the stop lands inside it.
    {
        ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                              "--access-log", accessLog.string(), "--throttle", "8192"},
                             sandbox / "server-stderr-1");
        kestrow->writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
        LinesPeer peer;
        const auto program = startAndPressStart(peer, {}, "stderr-1");
        ASSERT_TRUE(eventually(
            [&] {
                peer.readAvailable();  // the program must not block on a full pipe
                return keptBytes() >= partSize / 10;
            },
            kDownloadWait));
        peer.say("click 1007");
        const Lines stopping = peer.readUntil("1000 enabled 1", kWindowWait);
        ASSERT_TRUE(contains(stopping, "1000 enabled 1")) << testing::PrintToString(stopping);
        peer.endInput();
        EXPECT_EQ(program->wait(60s), 0);
        EXPECT_EQ(server.stop(), 0);
    }
    const uint64_t kept = keptBytes();
    ASSERT_TRUE(kept > 0 && kept < partSize) << kept << " of " << partSize << " bytes kept";
    const size_t firstLog = readFile(accessLog).size();

    // Second run, unpaced: the first part's ranges ask only for what the range
    // files lack.
    {
        ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                              "--access-log", accessLog.string()},
                             sandbox / "server-stderr-2");
        kestrow->writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
        runToSetup({}, "stderr-2");
        EXPECT_EQ(server.stop(), 0);
    }
    expectSameTree(product, downloads / "demo");
    uint64_t sentAgain = 0;
    for (const PartAnswer& answer :
         partAnswersIn(readFile(accessLog).substr(firstLog), "demo.zip.part1"))
        if (!(answer.first == 0 && answer.last == 11)) sentAgain += answer.sent;  // no probes
    EXPECT_GT(sentAgain, 0u);
    EXPECT_LE(sentAgain, partSize - kept + 8192) << "kept " << kept << " of " << partSize;
}

}  // namespace
}  // namespace endtoend
