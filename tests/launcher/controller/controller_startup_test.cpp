// The controller's start-up: the package reply, the parts handed to the queue,
// the dialog's initial state, the script window, and every way start-up fails.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "controller/dialog_template.h"
#include "controller_fixture.h"
#include "settings/launcher_settings.h"
#include "support/eventually.h"
#include "testkit/sandbox.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using namespace dialog_item;

// Start-up succeeded: the first close request stops the idle queue, whose
// QUEUE_CANCEL then ends the window.
void closeAfterStartUp(Driver& driver) { driver.requestClose(); }

// A reply of many mirrors takes its time to decode (16 MiB may name 650,000
// of them). The package request and the decoding run beside the UI thread:
// work handed to it runs while the server still holds its answer back, and
// the start-up goes on with the package once the answer comes. (With the
// request on the UI thread, the hand-over waited for the request, which
// ended at its time limit without a package.)
TEST_F(ControllerTest, TheUiThreadAnswersWhileThePackageIsAskedFor) {
    // A reply of one part that is never served: the start-up needs only the reply, and nothing is
    // downloaded.
    answerPackageRequest(unservedReply(1));
    // Held answers keep the package request open at the server, so the start-up is still waiting
    // for its package when the nudger acts.
    server.holdPostAnswers(true);
    std::atomic<bool> servedWhileHeld{false};
    // The nudger waits until the package request has reached the server and then hands empty work
    // to the UI thread; the result of `ui.send` is what the test checks. The hold is released even
    // if that wait times out, so the start-up can finish and the close can end the run.
    std::thread nudger([&] {
        if (testsupport::eventually([&] { return !server.posts().empty(); }, 60s))
            servedWhileHeld = ui.send([] {});
        server.holdPostAnswers(false);
    });
    // `run` makes this thread the UI thread and returns only when the run ends, so the nudger is
    // joined after it.
    run(closeAfterStartUp);
    nudger.join();
    EXPECT_TRUE(servedWhileHeld.load());
    // One Start shows that the start-up went on to the script window once the held answer came.
    EXPECT_EQ(scriptEngine.startCalls.load(), 1);
}

TEST_F(ControllerTest, TwelvePartsAreAddedInReplyOrderWithTheFirstMarkedMain) {
    // Twelve unserved parts: the reply names them "/files/none/pkg.zip.part1" to "part12", as
    // checked below.
    answerPackageRequest(unservedReply(12));
    struct Part {
        std::wstring url;
        std::wstring file;
        bool main;
        std::wstring row;
        std::wstring rowUrl;
    };
    std::vector<Part> parts;
    int count = 0;
    // The result of `run` is how the modal run ended; 0 is expected after a normal close.
    const auto end = run([&](Driver& driver) {
        // Queue and list are read in one call on the UI thread, so the count and the rows come
        // from the same state.
        driver.onUi([&] {
            NorvQueue& queue = driver.dialog.Queue();
            const Control* list = driver.dialog.Dialog().control(kPartsList);
            count = queue.count();
            for (int i = 0; i < queue.count(); ++i) {
                const NorvMission* mission = queue.item(i);
                parts.push_back({mission->getURL(), mission->getFilename(), mission->isMain(),
                                 list->cell(static_cast<size_t>(i), 0),
                                 list->cell(static_cast<size_t>(i), 1)});
            }
        });
        closeAfterStartUp(driver);
    });
    EXPECT_EQ(end, 0);
    ASSERT_EQ(count, 12);
    // For example, for i = 0: URL ".../pkg.zip.part1", file "<downloads>/pkg.parts/1.part", main
    // true, row "1", and the list's second column repeats the URL.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "pkg.zip.part" + std::to_string(i + 1);
        const auto& part = parts[static_cast<size_t>(i)];
        EXPECT_EQ(part.url, Wide(server.url("/files/none/" + name)));
        // The part's file is named by the download, not by its URL.
        EXPECT_EQ(part.file, (downloads / ("pkg.parts/" + std::to_string(i + 1) + ".part")).wstring());
        EXPECT_EQ(part.main, i == 0);
        EXPECT_EQ(part.row, std::to_wstring(i + 1));
        EXPECT_EQ(part.rowUrl, part.url);
    }
}

TEST_F(ControllerTest, AFolderEndingInSeparatorsStillGivesSingleSeparators) {
    answerPackageRequest(unservedReply(2));
    // Each ending gets fresh settings, so the saveloc of the previous pass does not carry over.
    for (const std::string ending : {"/", "//"}) {
        SCOPED_TRACE(ending);
        freshSettings();
        // For example, "<downloads>//" must still give "<downloads>/pkg.parts/2.part", with one
        // separator.
        theSettings->saveloc = Wide(downloads.string() + ending);
        std::wstring file;
        run([&](Driver& driver) {
            // Item 1 is the second part, which makes the file name depend on the folder and not on
            // the part's number alone.
            file = driver.onUi([&] { return driver.dialog.Queue().item(1)->getFilename(); });
            closeAfterStartUp(driver);
        });
        EXPECT_EQ(file, (downloads / "pkg.parts/2.part").wstring());
    }
}

TEST_F(ControllerTest, StartUpSetsUpTheDialogAndTheScriptWindow) {
    // A non-ASCII product name checks that the reply's UTF-8 reaches the settings and the script
    // call intact.
    answerPackageRequest(unservedReply(3, "演示软件 Demo"));
    std::vector<std::wstring> captions;
    std::wstring title, packageName;
    WindowBounds bounds;
    // The starting values are the opposite of those expected, so a read that never happened fails
    // the checks.
    WindowStyle style = WindowStyle::AppWindow;
    bool startEnabled = false, stopEnabled = true, setupEnabled = true, listVisible = true;
    std::vector<ListColumn> columns;
    std::pair<int, int> range;
    run([&](Driver& driver) {
        driver.onUi([&] {
            Window& window = driver.dialog.Dialog();
            for (int id : {kStart, kStop, kSetup, kProjectLabel, kProject, kSaveLocation, kHint})
                captions.push_back(window.control(id)->caption());
            title = window.title();
            bounds = window.bounds();
            style = window.style();
            startEnabled = window.control(kStart)->enabled();
            stopEnabled = window.control(kStop)->enabled();
            setupEnabled = window.control(kSetup)->enabled();
            listVisible = window.control(kPartsList)->visible();
            columns = window.control(kPartsList)->columns();
            range = {window.control(kProgress)->rangeLow(), window.control(kProgress)->rangeHigh()};
            // The package name is read from the settings on the UI thread, where the start-up
            // wrote it from the reply.
            packageName = theSettings->packageName;
        });
        closeAfterStartUp(driver);
    });
    // Three parts without sizes give 300.0 MB, 100.0 MB each, just as five give 500.0 MB in the
    // save-folder tests.
    EXPECT_EQ(captions, (std::vector<std::wstring>{
                            CatalogueText("BUTTON_START"), CatalogueText("BUTTON_STOP"),
                            CatalogueText("BUTTON_SETUP"), CatalogueText("STATIC_PROJECT"), L"P-1",
                            downloads.wstring(), CatalogueText("SPACE_IN_NEED") + L"300.0 MB"}));
    EXPECT_EQ(title, CatalogueText("TITLE"));
    EXPECT_TRUE(startEnabled);
    EXPECT_FALSE(stopEnabled);
    EXPECT_FALSE(setupEnabled);
    EXPECT_FALSE(listVisible);
    ASSERT_EQ(columns.size(), 3u);
    // The column headers are fixed texts; catalogue texts would appear in brackets.
    EXPECT_EQ(columns[0].text, L"序号");
    EXPECT_EQ(columns[0].width, 50);
    EXPECT_EQ(columns[1].text, L"URL");
    EXPECT_EQ(columns[1].width, 550);
    EXPECT_EQ(columns[2].text, L"进度");
    EXPECT_EQ(columns[2].width, 50);
    EXPECT_EQ(range, std::make_pair(0, 100));
    // The UTF-8 product name arrives intact.
    EXPECT_EQ(packageName, L"演示软件 Demo");

    // The script window is the user's window; the dialog stays, out of sight.
    EXPECT_EQ(scriptEngine.startCalls, 1);
    // The dialog is moved off screen as a small tool window while the script window takes its
    // place.
    EXPECT_EQ(bounds, (WindowBounds{Window::kOffScreen, Window::kOffScreen, 100, 100}));
    EXPECT_EQ(style, WindowStyle::ToolWindow);
    // Only the first four calls are fixed; calls after them are not compared.
    const std::vector<std::string> startUpCalls = {
        "SetSoftwareInfo(\"演示软件 Demo\", \"P-1\")", "SetProgressTotal(100)",
        "SetSpaceInNeed(\"[SPACE_IN_NEED]300.0 MB\")",
        "SetSaveLocation(\"" + downloads.string() + "\")"};
    const std::vector<std::string> calls = scriptEngine.functions.written();
    ASSERT_GE(calls.size(), startUpCalls.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), startUpCalls);
    EXPECT_TRUE(frontEnd.messageBoxes().empty());
}

TEST_F(ControllerTest, WithoutAScriptWindowTheDialogStaysTheUsersWindow) {
    answerPackageRequest(unservedReply(1));
    // false: the controller gets no engine; true: it gets the fake, whose Start fails.
    for (const bool engineGiven : {false, true}) {
        SCOPED_TRACE(engineGiven ? "engine that does not start" : "no engine");
        withScriptEngine = engineGiven;
        scriptEngine.starts = false;
        freshSettings();
        bool onScreen = false;
        WindowStyle style = WindowStyle::ToolWindow;
        run([&](Driver& driver) {
            onScreen = driver.onUi([&] { return frontEnd.windowOnScreen(); });
            style = driver.onUi([&] { return driver.dialog.Dialog().style(); });
            closeAfterStartUp(driver);
        });
        EXPECT_TRUE(onScreen);
        EXPECT_EQ(style, WindowStyle::AppWindow);
        // The fake engine lives across both passes, so the empty record means neither pass called
        // a script function.
        EXPECT_TRUE(scriptEngine.functions.calls().empty());
    }
}

TEST_F(ControllerTest, DebugModeUsesTheLargerWindowAndNoScripts) {
    answerPackageRequest(unservedReply(4));
    // Debug mode takes both the mode text "testing" and the testing flag; the next test changes
    // only the mode's case.
    theSettings->mode = L"testing";
    theSettings->testing = true;
    std::wstring title;
    WindowBounds bounds;
    bool listVisible = false, onScreen = false;
    run([&](Driver& driver) {
        driver.onUi([&] {
            title = driver.dialog.Dialog().title();
            bounds = driver.dialog.Dialog().bounds();
            listVisible = driver.dialog.Dialog().control(kPartsList)->visible();
        });
        onScreen = driver.onUi([&] { return frontEnd.windowOnScreen(); });
        closeAfterStartUp(driver);
    });
    EXPECT_EQ(title, CatalogueText("TITLE") + L" (debug mode)");
    // The debug window sits at the origin at 454 by 289, with the parts list shown.
    EXPECT_EQ(bounds, (WindowBounds{0, 0, 454, 289}));
    EXPECT_TRUE(listVisible);
    EXPECT_TRUE(onScreen);
    // No Start at all: in debug mode the script engine is not even started.
    EXPECT_EQ(scriptEngine.startCalls, 0);
    EXPECT_TRUE(scriptEngine.functions.calls().empty());
}

// A mode that is "testing" only when case is ignored keeps the script window
// but calls none of its functions.
TEST_F(ControllerTest, TestingFlagWithoutDebugModeStartsTheScriptWindowButCallsNothing) {
    answerPackageRequest(unservedReply(1));
    // Same flag, with the mode differing from "testing" only in case.
    theSettings->mode = L"Testing";
    theSettings->testing = true;
    run(closeAfterStartUp);
    EXPECT_EQ(scriptEngine.startCalls, 1);
    EXPECT_TRUE(scriptEngine.functions.calls().empty());
}

// Replies that do not describe a usable package end the start-up; names that
// would leave the download folder count as such, and nothing is written then.
TEST_F(ControllerTest, BadPackageRepliesEndTheStartUp) {
    // The part's URL only has to appear in the replies; each of these start-ups ends before any
    // part is fetched.
    const std::string part = server.url("/files/pkg.zip.part1");
    const std::string md5(32, 'a');
    struct Case {
        const char* name;
        std::string reply;
        bool receivingBox;     // the "ERROR_RECEIVING_DOWNLOAD_INFO" box before the failure box
        bool endless = false;  // instead of `reply`, a body that never ends
    };
    const std::vector<Case> cases = {
        {"no reply", "", false},
        {"not JSON", "<html>busy</html>", false},
        {"no parts", PackageReplyJson("P-1", "pkg.zip", "Demo", {}), false},
        {"no pid", PackageReplyJson(nullptr, "pkg.zip", "Demo", {{part, md5}}), true},
        {"no fname", PackageReplyJson("P-1", nullptr, "Demo", {{part, md5}}), true},
        {"fname going up", PackageReplyJson("P-1", "../pkg.zip", "Demo", {{part, md5}}), true},
        {"fname with a folder", PackageReplyJson("P-1", "sub/pkg.zip", "Demo", {{part, md5}}),
         true},
        {"absolute fname", PackageReplyJson("P-1", "/tmp/pkg.zip", "Demo", {{part, md5}}), true},
        {"fname of the other system's folders",
         PackageReplyJson("P-1", "..\\pkg.zip", "Demo", {{part, md5}}), true},
        {"fname without a base name", PackageReplyJson("P-1", ".zip", "Demo", {{part, md5}}), true},
        {"fname with NUL",
         R"({"pid":"P-1","fname":"pkg\u0000.zip","urls":[{"url":")" + part + R"(","md5":")" + md5 +
             R"("}]})",
         true},
        {"fname naming the record file",
         PackageReplyJson("P-1", "pkg.xml", "Demo", {{part, md5}}), true},
        {"fname naming the parts' folder",
         PackageReplyJson("P-1", "pkg.parts", "Demo", {{part, md5}}), true},
        {"a part without URL", PackageReplyJson("P-1", "pkg.zip", "Demo", {{"", md5}}), true},
        {"a size that is no whole number",
         R"({"pid":"P-1","fname":"pkg.zip","urls":[{"url":")" + part + R"(","md5":")" + md5 +
             R"(","size":"12.5"}]})",
         true},
        {"an archive size that is not the sum of the parts",
         R"({"pid":"P-1","fname":"pkg.zip","fsize":13,"urls":[{"url":")" + part +
             R"(","md5":")" + md5 + R"(","size":12}]})",
         true},
        {"urls not a list", R"({"pid":"P-1","fname":"pkg.zip","urls":"http://127.0.0.1/x"})",
         false},
        {"parts that are texts", R"({"pid":"P-1","fname":"pkg.zip","urls":["u1","u2"]})", true},
        {"pid and fname not texts",
         R"({"pid":{"a":"P-1"},"fname":["pkg.zip"],"urls":[{"url":")" + part + R"(","md5":")" +
             md5 + R"("}]})",
         true},
        {"fname too long for a file name",
         PackageReplyJson("P-1", (std::string(300, 'a') + ".zip").c_str(), "Demo", {{part, md5}}),
         true},
        {"a reply that never ends", "", false, true},
    };
    // Each case starts from fresh settings and its own answer; message boxes are counted first,
    // since the front end keeps those of earlier cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSettings();
        // The endless case has the server send a body that never ends, so the start-up must give
        // up by itself.
        if (c.endless)
            server.answerPostsEndlessly("/posts/get_package");
        else
            answerPackageRequest(c.reply);
        const size_t boxesBefore = frontEnd.messageBoxes().size();
        const std::set<std::string> before = testsupport::folderTree(sandbox.path());
        // An empty script is enough because these start-ups fail, and the run is expected to end
        // with no result.
        const auto end = run([](Driver&) {});
        EXPECT_EQ(end, std::nullopt);
        std::vector<MessageBoxSeen> boxes = frontEnd.messageBoxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<long>(boxesBefore));
        std::vector<std::wstring> texts;
        for (const auto& box : boxes) texts.push_back(box.caption + L"/" + box.text);
        std::vector<std::wstring> expected;
        // Only replies that decode to a package with an unusable field get the receiving box; no
        // reply, non-JSON text, an empty list, a non-list "urls" and the endless body show only
        // the failure box.
        if (c.receivingBox)
            expected.push_back(L"error/" + CatalogueText("ERROR_RECEIVING_DOWNLOAD_INFO"));
        expected.push_back(CatalogueText("TITLE") + L"/" + CatalogueText("ERROR_NO_NET"));
        EXPECT_EQ(texts, expected);
        // An unchanged folder tree shows that nothing was written, even for names that would leave
        // the download folder.
        EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
    }
}

// With the publisher's key configured, a reply that is not signed with it is
// refused before anything is written, as a bad reply is: the signature box,
// then the failure box. (Signed replies: tests/launcher/endtoend.)
TEST_F(ControllerTest, RepliesNotSignedWithTheConfiguredKeyEndTheStartUp) {
    const std::string part = server.url("/files/pkg.zip.part1");
    const std::string md5(32, 'a');
    const std::string sha(64, 'b');
    // Two base64 texts of different lengths: `publicKey` is configured in most cases, and `key`
    // only in "a key of another length".
    const std::string key = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
    const std::string publicKey = "1Pp4YmmDRHPd5Y9Y3BjxW5vJqVJOFMW6g4fbsF6Q7f0=";
    struct Case {
        const char* name;
        std::string key;
        std::string reply;
    };
    // The five cases fail for different reasons but must all give the same two boxes and write
    // nothing.
    const std::vector<Case> cases = {
        {"unsigned", publicKey, PackageReplyJson("P-1", "pkg.zip", "Demo", {{part, md5}})},
        {"signature of another text", publicKey,
         R"({"pid":"P-1","fname":"pkg.zip","pname":"Demo","expires":4102444800,"sig":")" +
             std::string(86, 'A') + R"(==","urls":[{"url":")" + part + R"(","md5":")" + md5 +
             R"(","sha256":")" + sha + R"(","size":5}]})"},
        {"a part without SHA-256", publicKey,
         R"({"pid":"P-1","fname":"pkg.zip","pname":"Demo","expires":4102444800,"sig":")" +
             std::string(86, 'A') + R"(==","urls":[{"url":")" + part + R"(","md5":")" + md5 +
             R"(","size":5}]})"},
        {"a key that is no key", "not base64",
         PackageReplyJson("P-1", "pkg.zip", "Demo", {{part, md5}})},
        {"a key of another length", key, PackageReplyJson("P-1", "pkg.zip", "Demo", {{part, md5}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSettings();
        theSettings->publicKey = Wide(c.key);
        answerPackageRequest(c.reply);
        const size_t boxesBefore = frontEnd.messageBoxes().size();
        const std::set<std::string> before = testsupport::folderTree(sandbox.path());
        EXPECT_EQ(run([](Driver&) {}), std::nullopt);
        std::vector<std::wstring> texts;
        const auto boxes = frontEnd.messageBoxes();
        for (size_t i = boxesBefore; i < boxes.size(); ++i)
            texts.push_back(boxes[i].caption + L"/" + boxes[i].text);
        EXPECT_EQ(texts, (std::vector<std::wstring>{
                             L"error/" + CatalogueText("ERROR_PACKAGE_NOT_SIGNED"),
                             CatalogueText("TITLE") + L"/" + CatalogueText("ERROR_NO_NET")}));
        EXPECT_EQ(testsupport::folderTree(sandbox.path()), before);
        // No request for the part's URL: each refusal comes before any download starts.
        for (const auto& request : server.requests())
            EXPECT_NE(request.path, "/files/pkg.zip.part1");
    }
}

TEST_F(ControllerTest, StartUpFailuresShowTheirMessageThenTheFailureBox) {
    answerPackageRequest(unservedReply(1));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::wstring> boxes;  // "<caption>/<text>"
    };
    // The failure box follows the drive message only; the first two cases end with an empty box,
    // written "/".
    const std::wstring failure = CatalogueText("TITLE") + L"/" + CatalogueText("ERROR_NO_NET");
    const std::vector<Case> cases = {
        {"settings not loaded",
         [] { theSettings->configLoaded = false; },
         {L"error/It found errors on loading config.xml, the program will exit.", L"/"}},
        {"no catalogue",
         [this] { fs::remove(programFolder / "uitexts.xml"); },
         {L"error/uitexts.xml does not exist, the program will exit.", L"/"}},
        {"no usable drive",
         [this] {
             // A drive source with an empty list, so no drive is offered.
             drives = std::make_unique<testsupport::FakeDriveSource>(
                 std::vector<testsupport::FakeDriveSource::Drive>{});
         },
         {L"error/There's no availible disk, the program will exit.", failure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Catalogue, drive and settings are restored in every pass, because the previous pass's
        // `arrange` removed or replaced one of them; this pass's `arrange` then breaks one thing.
        writeTestCatalogue();
        setDriveFree(int64_t{1} << 40);
        freshSettings();
        c.arrange();
        // Boxes are counted before the run, so only those of this case are compared.
        const size_t boxesBefore = frontEnd.messageBoxes().size();
        const auto end = run([](Driver&) {});
        EXPECT_EQ(end, std::nullopt);
        std::vector<std::wstring> texts;
        const auto boxes = frontEnd.messageBoxes();
        for (size_t i = boxesBefore; i < boxes.size(); ++i)
            texts.push_back(boxes[i].caption + L"/" + boxes[i].text);
        EXPECT_EQ(texts, c.boxes);
    }
}

}  // namespace
}  // namespace controllertest
