// The space a download needs, the check at start-up, and the two ways of
// choosing another download folder: the Browse button and the script
// window's Selloc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "controller/dialog_template.h"
#include "controller_fixture.h"
#include "settings/launcher_settings.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using namespace dialog_item;

constexpr int64_t kFiveParts = 5 * int64_t{104'857'600};

std::vector<std::wstring> boxTexts(const std::vector<MessageBoxSeen>& boxes) {
    std::vector<std::wstring> texts;
    for (const MessageBoxSeen& box : boxes) texts.push_back(box.caption + L"/" + box.text);
    return texts;
}

TEST_F(ControllerTest, ExactlyTheNeededSpacePassesAtStartUpButNotForAChosenFolder) {
    answerPackageRequest(unservedReply(5));
    setDriveFree(kFiveParts);
    volumes.free = kFiveParts;
    const fs::path chosen = sandbox / "games";
    fs::create_directories(chosen);
    frontEnd.answerFolders({chosen, chosen});
    std::wstring hint, sellocResult = L"unchanged";
    std::vector<std::wstring> files;
    run([&](Driver& driver) {
        hint = driver.caption(kHint);
        driver.click(kBrowse);
        sellocResult = driver.onUi([&] { return driver.dialog.Selloc(); });
        files.push_back(driver.onUi([&] { return driver.dialog.Queue().item(0)->getFilename(); }));
        driver.requestClose();
    });
    EXPECT_EQ(hint, CatalogueText("SPACE_IN_NEED") + L"500.0 MB");
    EXPECT_EQ(sellocResult, L"");
    EXPECT_EQ(files, std::vector<std::wstring>{(downloads / "pkg.parts/1.part").wstring()});
    EXPECT_TRUE(saved.empty());
    const std::wstring notEnough =
        CatalogueText("STATIC_ERROR") + L"/" + CatalogueText("ERROR_SPACE_NOT_ENOGH");
    EXPECT_EQ(boxTexts(frontEnd.messageBoxes()), (std::vector<std::wstring>{notEnough, notEnough}));
    EXPECT_EQ(frontEnd.folderTitles(),
              (std::vector<std::wstring>(2, CatalogueText("INFO_SELDIR"))));
    const std::vector<std::string> calls = scriptEngine.functions.written();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetSpaceNotEnough()"), 2);
    EXPECT_EQ(scriptEngine.functions.callsOf("EnableButton"),
              (std::vector<std::string>(2, "EnableButton(\"ButtonStart\", 0)")));
}

TEST_F(ControllerTest, TooLittleSpaceAtStartUpIsShownAndTheScriptsStartIsDisabled) {
    answerPackageRequest(unservedReply(5));
    setDriveFree(kFiveParts - 1);
    std::wstring hint;
    bool startEnabled = false;
    run([&](Driver& driver) {
        hint = driver.caption(kHint);
        startEnabled = driver.enabled(kStart);
        driver.requestClose();
    });
    EXPECT_EQ(hint, CatalogueText("ERROR_SPACE_NOT_ENOGH"));
    EXPECT_TRUE(startEnabled);
    const std::vector<std::string> calls = scriptEngine.functions.written();
    const auto notEnough = std::find(calls.begin(), calls.end(), "SetSpaceNotEnough()");
    ASSERT_NE(notEnough, calls.end());
    ASSERT_NE(notEnough + 1, calls.end());
    EXPECT_EQ(*(notEnough + 1), "EnableButton(\"ButtonStart\", 0)");
    EXPECT_TRUE(scriptEngine.functions.callsOf("SetSpaceInNeed").empty());
}

// Browse and Selloc with room to spare: the folder goes to the settings file
// and the queue; a drive root gets the KestrowDownload folder.
TEST_F(ControllerTest, AChosenFolderWithRoomBecomesTheDownloadFolder) {
    answerPackageRequest(unservedReply(2));
    volumes.free = 2 * int64_t{104'857'600} + 1;
    const fs::path games = sandbox / "games";
    fs::create_directories(games);
    frontEnd.answerFolders({games, driveRoot, std::nullopt});
    std::wstring boxAfterBrowse, hintAfterBrowse, sellocResult, cancelled = L"unchanged";
    std::vector<std::wstring> filesAfterBrowse, filesAfterSelloc;
    auto partFiles = [](Driver& driver) {
        return driver.onUi([&] {
            return std::vector<std::wstring>{driver.dialog.Queue().item(0)->getFilename(),
                                             driver.dialog.Queue().item(1)->getFilename()};
        });
    };
    run([&](Driver& driver) {
        driver.click(kBrowse);
        boxAfterBrowse = driver.caption(kSaveLocation);
        hintAfterBrowse = driver.caption(kHint);
        filesAfterBrowse = partFiles(driver);
        sellocResult = driver.onUi([&] { return driver.dialog.Selloc(); });
        filesAfterSelloc = partFiles(driver);
        cancelled = driver.onUi([&] { return driver.dialog.Selloc(); });
        driver.requestClose();
    });
    const std::wstring onDrive = (driveRoot / "KestrowDownload").wstring();
    EXPECT_EQ(boxAfterBrowse, games.wstring());
    EXPECT_EQ(hintAfterBrowse, CatalogueText("SPACE_IN_NEED") + L"200.0 MB");
    EXPECT_EQ(filesAfterBrowse,
              (std::vector<std::wstring>{(games / "pkg.parts/1.part").wstring(),
                                         (games / "pkg.parts/2.part").wstring()}));
    EXPECT_EQ(sellocResult, onDrive);
    EXPECT_EQ(filesAfterSelloc[0], onDrive + L"/pkg.parts/1.part");
    EXPECT_EQ(cancelled, L"");
    EXPECT_EQ(saved, (std::vector<std::pair<std::wstring, std::wstring>>{
                         {L"saveloc", games.wstring()}, {L"saveloc", onDrive}}));
    EXPECT_TRUE(frontEnd.messageBoxes().empty());
    EXPECT_EQ(scriptEngine.functions.callsOf("SetSpaceInNeed"),
              (std::vector<std::string>(3, "SetSpaceInNeed(\"[SPACE_IN_NEED]200.0 MB\")")));
    EXPECT_EQ(scriptEngine.functions.callsOf("EnableButton"),
              std::vector<std::string>{"EnableButton(\"ButtonStart\", 1)"});
}

TEST_F(ControllerTest, SellocRefusesAFolderOnAFileSystemThatCannotHoldTheDownload) {
    answerPackageRequest(unservedReply(1));
    volumes.setType("vfat");
    frontEnd.answerFolders({sandbox.path()});
    std::wstring result = L"unchanged";
    run([&](Driver& driver) {
        result = driver.onUi([&] { return driver.dialog.Selloc(); });
        driver.requestClose();
    });
    EXPECT_EQ(result, L"");
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(boxTexts(frontEnd.messageBoxes()),
              std::vector<std::wstring>{CatalogueText("STATIC_ERROR") + L"/" +
                                        CatalogueText("ERROR_NOT_NTFS")});
    const std::vector<std::string> calls = scriptEngine.functions.written();
    const auto error = std::find(calls.begin(), calls.end(), "SetFilesystemError()");
    ASSERT_NE(error, calls.end());
    ASSERT_NE(error + 1, calls.end());
    EXPECT_EQ(*(error + 1), "EnableButton(\"ButtonStart\", 0)");
}

TEST_F(ControllerTest, NoFolderIsChosenWhileADownloadRuns) {
    offerPackage({testsupport::fileEntry("big.bin", testsupport::patternContent(1 << 20, 5))}, 1);
    testsupport::Faults slow;
    slow.throttleBytesPerSecond = 20 * 1024;
    server.setFaults(slow);
    frontEnd.answerFolders({sandbox.path()});
    std::wstring result = L"unchanged";
    bool browseEnabled = true;
    run([&](Driver& driver) {
        driver.click(kStart);
        browseEnabled = driver.enabled(kBrowse);
        result = driver.onUi([&] { return driver.dialog.Selloc(); });
        driver.requestClose();
    });
    EXPECT_FALSE(browseEnabled);
    EXPECT_EQ(result, L"");
    EXPECT_TRUE(frontEnd.folderTitles().empty());
    EXPECT_TRUE(saved.empty());
}

// A reply that gives every part's size needs what the download holds at its
// peak, parts and archive side by side: two parts of 3 MiB need 12 MiB, not
// the 200 MiB of the estimate, and a disk with exactly that much has room.
TEST_F(ControllerTest, WithEveryPartsSizeTheNeedIsTheDownloadsPeak) {
    constexpr int64_t kPart = 3 << 20;
    std::string urls;
    for (int i = 1; i <= 2; ++i)
        urls += std::string(i > 1 ? "," : "") + R"({"url":")" +
                server.url("/files/none/pkg.zip.part" + std::to_string(i)) + R"(","md5":")" +
                std::string(32, '0') + R"(","size":)" + std::to_string(kPart) + "}";
    answerPackageRequest(R"({"pid":"P-1","fname":"pkg.zip","pname":"Demo","urls":[)" + urls + "]}");
    setDriveFree(4 * kPart);
    std::wstring hint;
    run([&](Driver& driver) {
        hint = driver.caption(kHint);
        driver.requestClose();
    });
    EXPECT_EQ(hint, CatalogueText("SPACE_IN_NEED") + L"12.0 MB");
    EXPECT_TRUE(frontEnd.messageBoxes().empty());
}

// A download folder that the publisher or an administrator chose and this
// user cannot write: the user is told and asked for a folder, again while the
// choice cannot be written either; the writable one is kept in the settings.
TEST_F(ControllerTest, AStartUpFolderTheUserCannotWriteIsSaidAndAnotherAskedFor) {
    answerPackageRequest(unservedReply(1));
    // Nobody, root included, makes folders in these.
    theSettings->saveloc = L"/proc";
    const fs::path chosen = sandbox / "games";
    fs::create_directories(chosen);
    frontEnd.answerFolders({fs::path("/proc/sys"), chosen});
    std::wstring location;
    run([&](Driver& driver) {
        location = driver.caption(kSaveLocation);
        driver.requestClose();
    });
    EXPECT_EQ(location, chosen.wstring());
    const std::wstring caption = CatalogueText("STATIC_ERROR") + L"/";
    EXPECT_EQ(boxTexts(frontEnd.messageBoxes()),
              (std::vector<std::wstring>{caption + L"[ERROR_FOLDER_NOT_WRITABLE /proc ]",
                                         caption + L"[ERROR_FOLDER_NOT_WRITABLE /proc/sys ]"}));
    EXPECT_EQ(saved,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"saveloc", chosen.wstring()}}));
}

// The drive with the most room is a file system every user may write (a 1777
// mount such as /scratch), and the default download folder on it is named
// the same for everyone. Another user made it first, to swap setup.exe after
// its checks or to plant links: it is refused before anything is written in
// it, and the user is asked for a folder of their own. Made by no one yet, it
// is made for this user alone.
TEST_F(ControllerTest, ADefaultFolderAnotherUserMadeIsRefusedAndAnotherAskedFor) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        std::optional<fs::perms> made;  // nothing: no one made the folder
        bool ownedByAnother;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"made writable by everyone", fs::perms::all, false, true},
        {"another user's folder",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         true, true},
        {"no folder yet", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ownedByAnother && !root) {
            std::printf("skipped \"%s\": only root can give a folder to another user here\n",
                        c.what);
            continue;
        }
        const fs::path shared = sandbox / c.what;
        fs::create_directories(shared);
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
        driveRoot = shared;
        setDriveFree(int64_t{1} << 40);
        const fs::path folder = shared / "KestrowDownload";
        if (c.made) {
            fs::create_directory(folder);
            fs::permissions(folder, *c.made);
            if (c.ownedByAnother) {
                ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
            }
        }
        freshSettings();
        // What the settings reader gives without a saveloc of the user's.
        theSettings->saveloc = folder.wstring();
        saved.clear();
        const size_t boxesBefore = frontEnd.messageBoxes().size();
        answerPackageRequest(unservedReply(1));
        const fs::path chosen = sandbox / "games";
        fs::create_directories(chosen);
        frontEnd.answerFolders({chosen});
        std::wstring location;
        run([&](Driver& driver) {
            location = driver.caption(kSaveLocation);
            driver.requestClose();
        });
        EXPECT_EQ(location, c.refused ? chosen.wstring() : folder.wstring());
        const std::vector<MessageBoxSeen> all = frontEnd.messageBoxes();
        const std::vector<MessageBoxSeen> boxes(all.begin() + static_cast<long>(boxesBefore),
                                                all.end());
        if (c.refused) {
            EXPECT_EQ(boxTexts(boxes), (std::vector<std::wstring>{CatalogueText("STATIC_ERROR") +
                                                                  L"/[ERROR_FOLDER_NOT_OWN " +
                                                                  folder.wstring() + L" ]"}));
            EXPECT_TRUE(fs::is_empty(folder)) << "written in the other user's folder";
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

}  // namespace
}  // namespace controllertest
