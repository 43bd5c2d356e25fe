// kestrow in its lines front-end against the kestrow-server program, from
// start-up to the setup program having run: the parts served by the server
// itself or by nginx, as publishers serve them from static servers.
#include <gtest/gtest.h>

#include <algorithm>

#include "endtoend_fixture.h"

namespace endtoend {
namespace {

namespace fs = std::filesystem;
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

    LinesPeer peer;
    const auto program = kestrow.startLines(peer, {"--silent", "two words"}, sandbox / "stderr");
    const Lines started = peer.readUntil("1000 caption Download", 20s);
    ASSERT_TRUE(contains(started, "1000 caption Download")) << testing::PrintToString(started);
    EXPECT_TRUE(contains(started, "1001 caption demo"));
    peer.say("click 1000");
    const Lines downloaded = peer.readUntil("1005 enabled 1", 60s);
    ASSERT_TRUE(contains(downloaded, "1005 enabled 1")) << testing::PrintToString(downloaded);
    peer.say("click 1005");
    EXPECT_EQ(program->wait(30s), 0);
    EXPECT_EQ(readFile(sandbox / "stderr"), "");

    const fs::path extracted = downloads / "demo";
    expectSameTree(product, extracted);
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "--silent\ntwo words\n");

    // Every report is committed before its post is answered, and kestrow
    // posts them one at a time: the database has them all, in order.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(readFile(sandbox / "server-stderr"), "");
    std::vector<std::string> seen;
    for (const Report& report : reportsIn(database))
        seen.push_back(std::to_string(report.event) + " " + report.param + " " + report.param2 +
                       (report.msg ? " " + *report.msg : ""));
    // The queue raises the end of the download again when its next poll
    // comes before the join stage has begun, and each one is reported: seen
    // now and then on a busy machine.
    seen.erase(std::unique(seen.begin(), seen.end(),
                           [](const std::string& a, const std::string& b) {
                               return a == b && a == "7 0 0";
                           }),
               seen.end());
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

INSTANTIATE_TEST_SUITE_P(PartsServedBy, DownloadToSetup,
                         ::testing::Values(PartServer::KestrowServer, PartServer::Nginx),
                         [](const ::testing::TestParamInfo<PartServer>& info) {
                             return info.param == PartServer::Nginx ? "Nginx" : "KestrowServer";
                         });

}  // namespace
}  // namespace endtoend
