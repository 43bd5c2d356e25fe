// kestrow in its lines front-end against the kestrow-server program, from
// start-up to the setup program having run: the parts served by the server
// itself or by nginx, as publishers serve them from static servers; and a
// second Start after a finished download, which finds the joined archive.
#include <gtest/gtest.h>

#include "endtoend_fixture.h"
#include "support/eventually.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;
using Lines = std::vector<std::string>;
enum class PartServer { KestrowServer, Nginx };

class DownloadToSetup : public EndToEnd, public ::testing::WithParamInterface<PartServer> {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped()) return;
        if (GetParam() == PartServer::Nginx && !NginxProcess::binary())
            GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    }
};

TEST_P(DownloadToSetup, FromStartUpToTheSetupProgramWithTheReportsInOrder) {
    packDemo(300000, "128K");
    const size_t parts = 3;
    ASSERT_TRUE(fs::exists(packages / "demo" / "demo.zip.part3"));
    ASSERT_FALSE(fs::exists(packages / "demo" / "demo.zip.part4"));

    std::unique_ptr<NginxProcess> nginx;
    std::vector<std::string> serve = {"--packages", packages.string(), "--db", database.string()};
    if (GetParam() == PartServer::Nginx) {
        nginx = std::make_unique<NginxProcess>(sandbox / "nginx", packages);
        serve.insert(serve.end(), {"--parts-base", nginx->baseUrl()});
    }
    ServerProcess server(serve, sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);

    runToSetup({"--silent", "two words"}, "stderr");

    const fs::path extracted = downloads / "demo";
    expectSameTree(product, extracted);
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "--silent\ntwo words\n");

    // Every report is committed before its post is answered, and kestrow
    // posts them one at a time: the database has them all, in order.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(readFile(sandbox / "server-stderr"), "");
    const std::vector<std::string> seen = reportLinesIn(database);
    // A fresh download of a zip package: the test stage reports parts (4)
    // only when a joined archive is already on disk, and only rar extraction
    // reports its entries (21).
    const std::string n = std::to_string(parts);
    std::vector<std::string> expected = {"1 0 0"};
    for (size_t i = 1; i <= parts; ++i) {
        expected.push_back("6 " + std::to_string(i) + " " + n + " 0");
        expected.push_back("6 " + std::to_string(i) + " " + n + " 1");
    }
    expected.push_back("7 0 0");
    for (size_t i = 1; i <= parts; ++i) expected.push_back("8 " + std::to_string(i) + " " + n);
    for (size_t i = 1; i <= parts; ++i) expected.push_back("10 " + std::to_string(i) + " " + n);
    expected.push_back("22 0 0");
    expected.push_back("23 0 0 " + (extracted / "setup.exe").string());
    // Setup closes the window through the close path: the queue is asked to
    // stop, its cancel event comes (17), and the window closes for good (0).
    expected.push_back("17 0 0");
    expected.push_back("0 0 0");
    EXPECT_EQ(seen, expected);
}

using AfterADownload = EndToEnd;

TEST_F(AfterADownload, AnotherStartChecksTheJoinedArchiveAndExtractsItAgainWithoutDownloading) {
    packDemo(300000, "128K");
    const fs::path accessLog = sandbox / "access.log";
    ServerProcess server({"--packages", packages.string(), "--db", database.string(),
                          "--access-log", accessLog.string()},
                         sandbox / "server-stderr");
    kestrow.writeConfig(server.baseUrl() + "/get_package", "demo", downloads);
    runToSetup({"first"}, "stderr-1");
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
    ASSERT_TRUE(fs::exists(downloads / "demo.zip"));
    const size_t firstReports = reportLinesIn(database).size();
    const size_t firstLog = readFile(accessLog).size();
    fs::remove_all(downloads / "demo");
    fs::remove(record);

    runToSetup({"second"}, "stderr-2");

    expectSameTree(product, downloads / "demo");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "second\n");
    EXPECT_EQ(server.stop(), 0);
    const std::string secondLog = readFile(accessLog).substr(firstLog);
    for (const char* part : {"demo.zip.part1", "demo.zip.part2", "demo.zip.part3"})
        EXPECT_TRUE(partAnswersIn(secondLog, part).empty()) << secondLog;
    // The test stage asks each part's size (4) and finds the archive on disk
    // as large as their sum: extraction follows at once.
    const std::vector<std::string> seen = reportLinesIn(database);
    ASSERT_GE(seen.size(), firstReports);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(firstReports), seen.end()),
              (std::vector<std::string>{"1 0 0", "4 1 3", "4 2 3", "4 3 3", "22 0 0",
                                        "23 0 0 " + (downloads / "demo" / "setup.exe").string(),
                                        "17 0 0", "0 0 0"}));
}

INSTANTIATE_TEST_SUITE_P(PartsServedBy, DownloadToSetup,
                         ::testing::Values(PartServer::KestrowServer, PartServer::Nginx),
                         [](const ::testing::TestParamInfo<PartServer>& info) {
                             return info.param == PartServer::Nginx ? "Nginx" : "KestrowServer";
                         });

}  // namespace
}  // namespace endtoend
