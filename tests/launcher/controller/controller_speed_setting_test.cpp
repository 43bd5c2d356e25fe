// A bandwidth setting that cannot be used stops the launcher before it asks
// the server anything: a line capped other than its user meant is worse than
// no download.
#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "settings/launcher_settings.h"

namespace controllertest {
namespace {

TEST_F(ControllerTest, AnUnusableSpeedSettingIsNamedAndNothingIsAsked) {
    offerPackage({testsupport::fileEntry("setup.exe", "#!/bin/sh\n")}, 1);
    theSettings->speedSettingFault = L"<maxspeed>fast</maxspeed>";
    const std::set<std::string> before = testsupport::folderTree(sandbox.path());
    EXPECT_EQ(run([](Driver&) {}), std::nullopt);
    const auto boxes = frontEnd.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"[ERROR_SPEED_SETTING <maxspeed>fast</maxspeed> ]");
    EXPECT_TRUE(server.posts().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
}

}  // namespace
}  // namespace controllertest
