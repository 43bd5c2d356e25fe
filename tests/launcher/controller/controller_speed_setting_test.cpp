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
    freshSettings();
    theSettings->speedSettingFault = L"<maxspeed>fast</maxspeed>";
    const size_t boxesBefore = frontEnd.messageBoxes().size();
    const std::set<std::string> before = testsupport::folderTree(sandbox.path());
    EXPECT_EQ(run([](Driver&) {}), std::nullopt);
    std::vector<std::wstring> texts;
    const auto boxes = frontEnd.messageBoxes();
    for (size_t i = boxesBefore; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    EXPECT_EQ(texts,
              (std::vector<std::wstring>{L"[ERROR_SPEED_SETTING <maxspeed>fast</maxspeed> ]"}));
    EXPECT_TRUE(server.posts().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
}

}  // namespace
}  // namespace controllertest
