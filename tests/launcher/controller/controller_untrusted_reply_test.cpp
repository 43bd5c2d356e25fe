// What a server's reply can make the controller do to the user's files and
// to the trust in it: nothing. Part URLs that end in the names of the user's
// files leave those files alone, and settings that meant to give the
// publisher's key but give none that can be used refuse every reply.
#include <gtest/gtest.h>

#include "controller/dialog_template.h"
#include "controller_fixture.h"
#include "settings/launcher_settings.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using namespace dialog_item;
using testsupport::fileEntry;
using testsupport::readFile;
using testsupport::writeFile;

// The part files of a download are named by the download itself: a part URL
// ending in "victim.txt" once removed the user's victim.txt, and one ending in
// "notes" the user's notes1 through its range files.
TEST_F(ControllerTest, PartUrlsNamingTheUsersFilesLeaveThemAlone) {
    const std::map<std::string, std::string> mine = {
        {"victim.txt", "my letter"}, {"notes", "my notes"},     {"notes1", "more notes"},
        {"notes0", "old notes"},     {"pkg.parts.txt", "mine"}, {"1.part", "my part"}};
    for (const auto& [name, content] : mine) writeFile(downloads / name, content);
    const auto parts = ServePackage(server, sandbox / "source", "pkg.zip",
                                    {fileEntry("setup.exe", "#!/bin/sh\n"),
                                     fileEntry("data/readme.txt", "read me")},
                                    2, {"victim.txt", "notes"});
    answerPackageRequest(PackageReplyJson("P-1", "pkg.zip", "Demo", parts));

    run([&](Driver& driver) {
        ASSERT_TRUE(driver.click(kStart));
        ASSERT_TRUE(driver.waitFor([&] { return driver.enabled(kSetup); }));
        driver.requestClose();
    });
    EXPECT_EQ(readFile(downloads / "pkg/data/readme.txt"), "read me");
    for (const auto& [name, content] : mine) {
        ASSERT_TRUE(fs::exists(downloads / name)) << name;
        EXPECT_EQ(readFile(downloads / name), content) << name;
    }
}

// "<publicKey>" or an empty "<publickey/>" meant a key: read as none, it would
// accept unsigned replies in silence. Every reply is refused with the message
// that names config.xml, before anything is downloaded.
TEST_F(ControllerTest, AnUnusableKeySettingRefusesEveryReply) {
    offerPackage({fileEntry("setup.exe", "#!/bin/sh\n")}, 1);
    for (const wchar_t* key : {L"", L"1Pp4YmmDRHPd5Y9Y3BjxW5vJqVJOFMW6g4fbsF6Q7f0="}) {
        freshSettings();
        theSettings->publicKey = key;
        theSettings->publicKeyUnusable = true;
        const size_t boxesBefore = frontEnd.messageBoxes().size();
        const std::set<std::string> before = testsupport::folderTree(sandbox.path());
        EXPECT_EQ(run([](Driver&) {}), std::nullopt);
        std::vector<std::wstring> texts;
        const auto boxes = frontEnd.messageBoxes();
        for (size_t i = boxesBefore; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
        EXPECT_EQ(texts, (std::vector<std::wstring>{CatalogueText("ERROR_PUBLIC_KEY_SETTING"),
                                                    CatalogueText("ERROR_NO_NET")}));
        EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
        for (const auto& request : server.requests())
            EXPECT_EQ(request.path.find("/files/"), std::string::npos) << request.path;
    }
}

}  // namespace
}  // namespace controllertest
