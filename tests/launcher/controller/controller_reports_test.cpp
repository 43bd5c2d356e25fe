// What the server sees of the controller: the package request and the form of
// every event report.
#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "settings/launcher_settings.h"
#include "system/machine_identity.h"

namespace controllertest {
namespace {

TEST_F(ControllerTest, TheReportUrlReplacesEveryGetPackageOfTheEntry) {
    theSettings->entry = Wide(server.url("/posts/get_package/v2/get_package"));
    server.answerPosts("/posts/get_package/v2/get_package", unservedReply(1));
    server.answerPosts("/posts/log/v2/log", "ok");
    run([](Driver& driver) { driver.requestClose(); });

    const std::vector<testsupport::ReceivedPost> posts = server.posts();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts[0].path, "/posts/get_package/v2/get_package");
    EXPECT_EQ(posts[0].fields, (std::multimap<std::string, std::string>{{"v", "demo"}}));
    const auto reports = ReportsOf(server);
    ASSERT_EQ(EventsOf(reports),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    for (const ReceivedReport& report : reports) EXPECT_EQ(report.path, "/posts/log/v2/log");
}

// Before any Start the log id is sent, empty; a report without a text has
// nine fields, the program's version among them.
TEST_F(ControllerTest, ReportsBeforeTheFirstStartCarryAnEmptyLogId) {
    answerPackageRequest(unservedReply(1));
    run([](Driver& driver) { driver.requestClose(); });
    const auto reports = ReportsOf(server);
    ASSERT_EQ(EventsOf(reports),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    const std::multimap<std::string, std::string> expected = {
        {"pid", "P-1"},
        {"version", "9.8.7.6"},  // embedded in this test program by the build
        {"event", "0"},
        {"param", "0"},
        {"param2", "0"},
        {"logid", ""},
        {"pc", Narrow(GetMachineName())},
        {"mac", Narrow(GetFirstMacAddress())},
        {"debug", "0"}};
    EXPECT_EQ(reports[1].fields, expected);
}

}  // namespace
}  // namespace controllertest
