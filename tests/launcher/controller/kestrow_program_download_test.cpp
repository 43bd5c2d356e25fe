// The kestrow program, pointed by its config.xml at the test server, from the
// first window to the started setup program: in the lines front-end through
// its standard streams, and in the terminal front-end inside tmux. It runs
// from a copy in a sandbox folder (its program folder), with HOME and
// XDG_CONFIG_HOME in the sandbox and the shipped English texts.
#include <gtest/gtest.h>

#include <csignal>

#include "controller_fixture.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/shell_command.h"
#include "support/tmux_session.h"
#include "support/ui/kestrow_program.h"
#include "support/ui/ui_test_support.h"
#include "system/download_folder_lock.h"

namespace controllertest {
namespace {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::fileEntry;
using testsupport::readFile;
using testsupport::shellQuoted;
using Lines = std::vector<std::string>;

// Whole-line equality: a line that merely starts with `line` does not count, and the lines
// readUntil returns are checked this way because its result alone does not prove the awaited line
// came.
bool contains(const Lines& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

class KestrowProgramDownload : public ::testing::Test {
  protected:
    // Every test starts with the downloads folder present, a config.xml naming the server's
    // get_package URL, "demo" and that folder, and log posts answered "ok" so the program's
    // reports are accepted.
    KestrowProgramDownload() {
        fs::create_directories(downloads);
        writeConfig(downloads);
        server.answerPosts("/posts/log", "ok");
    }

    void writeConfig(const fs::path& saveloc) {
        kestrow.writeConfig(server.url("/posts/get_package"), "demo", saveloc);
    }

    // Puts the shipped script window package next to the program, which then
    // shows the script window instead of its dialog.
    void shipScriptWindow() {
        // The xar package is taken from the folder that holds the shipped UI texts and copied
        // whole into the program folder.
        fs::copy(fs::path(KESTROW_UI_TEXTS).parent_path() / "xar", program / "xar",
                 fs::copy_options::recursive);
    }

    void offerPackage(const std::vector<testsupport::ArchiveEntry>& entries, int parts) {
        const auto references = ServePackage(server, sandbox / "source", "pkg.zip", entries, parts);
        // The reply names id P-1, archive pkg.zip and title Demo with the part references
        // ServePackage returns; P-1 later shows as the 1001 caption and as "Project: P-1".
        server.answerPosts("/posts/get_package",
                           PackageReplyJson("P-1", "pkg.zip", "Demo", references));
    }

    std::vector<std::string> environment() const { return kestrow.environment(); }

    fs::path chosenFolder() const {
        // Created on each call so that Browse can pick a folder that already exists.
        const fs::path games = sandbox / "games";
        fs::create_directories(games);
        return games;
    }

    // Chooses `games` with the Browse button, then starts the program again:
    // the second start must show it as the download folder.
    void chooseFolderThenRestart(const fs::path& games) {
        offerPackage({fileEntry("readme.txt", "read me")}, 1);
        {
            // Scoped so the first peer and process are gone before the second start.
            LinesPeer peer;
            const auto kestrow = start(peer);
            ASSERT_TRUE(contains(peer.readUntil("1000 caption Download"), "1000 caption Download"));
            // 1010 is the Browse button: clicking it makes the program ask for a folder, answered
            // with `games` on the next line.
            peer.say("click 1010");
            ASSERT_TRUE(contains(peer.readUntil("folder ask Choose the folder for the download"),
                                 "folder ask Choose the folder for the download"));
            peer.say(games.string());
            // 1012 shows the download folder, so its caption changing to `games` confirms the
            // choice took effect.
            const Lines chosen = peer.readUntil("1012 caption " + games.string());
            EXPECT_TRUE(contains(chosen, "1012 caption " + games.string()))
                << testing::PrintToString(chosen);
            // Ending the input is how the lines front-end is closed; the program must then exit
            // with 0.
            peer.endInput();
            EXPECT_EQ(kestrow->wait(30s), 0);
        }
        LinesPeer peer;
        const auto kestrow = start(peer);
        // The restarted program has no folder chosen in this run, so a 1012 caption of `games` can
        // only come from the saved settings.
        const Lines restarted = peer.readUntil("1012 caption " + games.string());
        EXPECT_TRUE(contains(restarted, "1012 caption " + games.string()))
            << testing::PrintToString(restarted) << readFile(sandbox / "stderr");
        peer.endInput();
        EXPECT_EQ(kestrow->wait(30s), 0);
    }

    // Runs the program in the terminal front-end inside tmux with one
    // command-line argument, offering a package whose setup records its
    // arguments: once `ready` and `project` show, d presses Download, and i
    // presses Install when it shows; the program must end with 0, having
    // started the setup with that argument.
    void downloadAndSetupInTerminal(const std::string& argument, const std::string& ready,
                                    const std::string& project) {
        const fs::path record = sandbox / "setup-arguments";
        offerPackage({RecordingSetupEntry(record)}, 2);
        std::string variables;
        // Each variable the program needs is shell-quoted and passed through env, since the
        // command runs inside tmux rather than as a direct child; LC_ALL, TERM and KESTROW_UI fix
        // the locale, terminal type and front-end.
        for (const std::string& variable : environment()) variables += " " + shellQuoted(variable);
        const testsupport::TmuxSession terminal(
            sandbox.path(), "env LC_ALL=C.UTF-8 TERM=screen KESTROW_UI=terminal" + variables + " " +
                                shellQuoted((program / "kestrow").string()) + " " +
                                shellQuoted(argument));

        ASSERT_TRUE(terminal.shows(ready, 60s)) << terminal.screen();
        EXPECT_NE(terminal.screen().find(project), std::string::npos) << terminal.screen();
        terminal.sendKeys("d");
        ASSERT_TRUE(terminal.shows("Extraction complete, ready to install", 60s))
            << terminal.screen();
        ASSERT_TRUE(terminal.shows("Install >", 30s)) << terminal.screen();
        terminal.sendKeys("i");
        // The session reports the exit status as text, so a clean exit reads "0\n".
        EXPECT_EQ(terminal.waitForExit(30s), "0\n") << terminal.screen();
        // The file is polled because the setup runs as its own process and may write it after the
        // program has ended.
        EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
        // The setup writes one argument per line: "--from-terminal" arrives as
        // "--from-terminal\n".
        EXPECT_EQ(readFile(record), argument + "\n");
    }

    // Starts the program in the lines front-end, talking to `peer`.
    std::unique_ptr<testsupport::ChildProcess> start(LinesPeer& peer,
                                                     std::vector<std::string> arguments = {}) {
        // Each start's standard error goes to sandbox/stderr, which the tests read to show what
        // went wrong or expect to be empty.
        return kestrow.startLines(peer, arguments, sandbox / "stderr");
    }

    testsupport::Sandbox sandbox;
    // Declared after sandbox, whose path it needs, and before program, which copies its folder;
    // the declaration order sets the order of initialisation.
    testsupport::KestrowProgram kestrow{sandbox.path(),
                                        {KESTROW_PROGRAM, NORVCORE_LIBRARY, KESTROW_UI_TEXTS}};
    fs::path program = kestrow.folder;
    fs::path downloads = sandbox / "downloads";
    testsupport::TestHttpServer server;
};

TEST_F(KestrowProgramDownload, DownloadsVerifiesJoinsExtractsAndStartsSetupInTheLinesFrontEnd) {
    const fs::path record = sandbox / "setup-arguments";
    // Three parts, so the program must download, verify and join several before extracting.
    offerPackage({RecordingSetupEntry(record), fileEntry("data/readme.txt", "read me")}, 3);
    LinesPeer peer;
    // The arguments are handed on to the setup, and "two words" must stay one argument.
    const auto kestrow = start(peer, {"--silent", "two words"});

    const Lines started = peer.readUntil("1000 caption Download");
    ASSERT_TRUE(contains(started, "1000 caption Download")) << testing::PrintToString(started);
    EXPECT_TRUE(contains(started, "1001 caption P-1"));
    EXPECT_TRUE(contains(started, "1012 caption " + downloads.string()));
    peer.say("click 1000");
    // 1005 becoming enabled marks the end of extraction; by then the progress (1006) must have
    // reached 100 and the status (1008) must say so.
    const Lines downloading = peer.readUntil("1005 enabled 1", 60s);
    ASSERT_TRUE(contains(downloading, "1005 enabled 1")) << testing::PrintToString(downloading);
    EXPECT_TRUE(contains(downloading, "1006 position 100"));
    EXPECT_TRUE(contains(downloading, "1008 caption Extraction complete, ready to install"));
    // Clicking 1005 starts the setup, after which the program hides its window and exits with 0.
    peer.say("click 1005");
    EXPECT_EQ(kestrow->wait(30s), 0);
    EXPECT_TRUE(contains(peer.readAvailable(), "window hide"));

    EXPECT_EQ(readFile(downloads / "pkg/data/readme.txt"), "read me");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    // One line per argument: {"--silent", "two words"} gives "--silent\ntwo words\n".
    EXPECT_EQ(readFile(record), "--silent\ntwo words\n");
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    // Only the first event and the last four are fixed; the part progress events between them vary
    // in number.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), ReportKind::Started);
    EXPECT_EQ(std::vector<ReportKind>(events.end() - 4, events.end()),
              (std::vector<ReportKind>{ReportKind::Extracted, ReportKind::SetupStarted,
                                       ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    EXPECT_EQ(readFile(sandbox / "stderr"), "");
}

TEST_F(KestrowProgramDownload, AChosenFolderIsWrittenToTheSettingsAndKeptAfterARestart) {
    const fs::path games = chosenFolder();
    chooseFolderThenRestart(games);
    // With a writable program folder the choice is stored in the program's own config.xml.
    EXPECT_NE(readFile(program / "config.xml").find("<saveloc>" + games.string() + "</saveloc>"),
              std::string::npos)
        << readFile(program / "config.xml");
}

TEST_F(KestrowProgramDownload, AnInstalledProgramKeepsTheChosenFolderInTheUsersSettings) {
    const fs::path games = chosenFolder();
    const std::string publishers = readFile(program / "config.xml");
    // With the program folder read-only, the choice cannot go into the publisher's config.xml,
    // which must stay byte for byte as it was.
    kestrow.makeProgramFolderReadOnly({downloads, games});
    chooseFolderThenRestart(games);
    EXPECT_EQ(readFile(program / "config.xml"), publishers);
    // No id in the publisher's file: the build's own name.
    const fs::path userSettings = kestrow.home / ".config/kestrow/config.xml";
    EXPECT_NE(readFile(userSettings).find("<saveloc>" + games.string() + "</saveloc>"),
              std::string::npos)
        << readFile(userSettings);
}

TEST_F(KestrowProgramDownload, TerminateDuringADownloadStopsItAndEndsTheProgram) {
    // 1 MiB (1048576 bytes) at 20 KiB per second takes about 51 seconds, long enough for the
    // signal to arrive mid-download.
    offerPackage({fileEntry("big.bin", testsupport::patternContent(1 << 20, 6))}, 2);
    testsupport::Faults slow;
    slow.throttleBytesPerSecond = 20 * 1024;
    server.setFaults(slow);
    LinesPeer peer;
    const auto kestrow = start(peer);
    ASSERT_TRUE(contains(peer.readUntil("1000 caption Download"), "1000 caption Download"));
    peer.say("click 1000");
    // Waiting until the latest report is PartProgress makes sure the transfer has begun before
    // SIGTERM is sent.
    ASSERT_TRUE(eventually([&] {
        return !EventsOf(ReportsOf(server)).empty() &&
               EventsOf(ReportsOf(server)).back() == ReportKind::PartProgress;
    }));
    kestrow->signal(SIGTERM);
    // SIGTERM counts as an orderly close: exit code 0, ending with CanceledForClose and
    // WindowClosed.
    EXPECT_EQ(kestrow->wait(30s), 0);
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<ReportKind>(events.end() - 2, events.end()),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
    // No pkg folder means nothing was extracted from the cut-off download.
    EXPECT_FALSE(fs::exists(downloads / "pkg"));
}

TEST_F(KestrowProgramDownload, DownloadsAndStartsSetupInTheTerminalFrontEnd) {
    // d and i are the underlined letters of Download and Install.
    downloadAndSetupInTerminal("--from-terminal", "Download >", "P-1");
    // Closing after the setup has started still reports CanceledForClose and then WindowClosed
    // last.
    const std::vector<ReportKind> events = EventsOf(ReportsOf(server));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::vector<ReportKind>(events.end() - 2, events.end()),
              (std::vector<ReportKind>{ReportKind::CanceledForClose, ReportKind::WindowClosed}));
}

TEST_F(KestrowProgramDownload, TheScriptWindowDownloadsAndStartsSetupInTheLinesFrontEnd) {
    shipScriptWindow();
    const fs::path record = sandbox / "setup-arguments";
    offerPackage({RecordingSetupEntry(record)}, 2);
    LinesPeer peer;
    const auto kestrow = start(peer, {"--scripted"});
    // The script window names its controls (ButtonStart, ButtonSetup, Status) instead of using
    // numbers, and shows the setup button by making it visible.
    const Lines started = peer.readUntil("ButtonStart caption Download");
    ASSERT_TRUE(contains(started, "ButtonStart caption Download"))
        << testing::PrintToString(started);
    peer.say("click ButtonStart");
    const Lines downloaded = peer.readUntil("ButtonSetup visible 1", 60s);
    ASSERT_TRUE(contains(downloaded, "ButtonSetup visible 1"))
        << testing::PrintToString(downloaded);
    EXPECT_TRUE(contains(downloaded, "Status caption Extraction complete, ready to install"));
    peer.say("click ButtonSetup");
    EXPECT_EQ(kestrow->wait(30s), 0);
    EXPECT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "--scripted\n");
    EXPECT_EQ(readFile(sandbox / "stderr"), "");
}

TEST_F(KestrowProgramDownload, TheScriptWindowDownloadsAndStartsSetupInTheTerminalFrontEnd) {
    shipScriptWindow();
    // The script window's terminal screen shows "Product page" and the project as "Project: P-1".
    downloadAndSetupInTerminal("--scripted", "Product page", "Project: P-1");
}

}  // namespace
}  // namespace controllertest

namespace controllertest {
namespace {

// The entries of a folder with their sizes and times: what "changes nothing"
// means for a download folder.
std::vector<std::string> folderState(const fs::path& folder) {
    std::vector<std::string> state;
    // Write times are kept as raw clock counts, so a rewrite that leaves the size unchanged still
    // shows.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto written = entry.last_write_time().time_since_epoch().count();
        state.push_back(entry.path().string() + " " +
                        (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir") +
                        " " + std::to_string(written));
    }
    // Sorted because recursive_directory_iterator gives no fixed order, which makes two states
    // comparable with ==.
    std::sort(state.begin(), state.end());
    return state;
}

TEST_F(KestrowProgramDownload, ASecondStartBringsTheFirstForwardAndAnotherProductChangesNothing) {
    shipScriptWindow();
    offerPackage({fileEntry("readme.txt", "read me")}, 1);
    LinesPeer firstPeer;
    const auto first = start(firstPeer);
    // The save folder is shown once the start-up has prepared the queue.
    const std::string shown = "SaveLocation caption " + downloads.string();
    ASSERT_TRUE(contains(firstPeer.readUntil(shown), shown));
    // The first launcher holds the download folder through this lock file, which is part of the
    // state compared later.
    ASSERT_TRUE(fs::exists(downloads / ".kestrow.lock"));
    const std::vector<std::string> before = folderState(downloads);

    // The same launcher again: the first one's window comes forward.
    LinesPeer secondPeer;
    const auto second = kestrow.startLines(secondPeer, {}, sandbox / "second-stderr");
    // The second start of the same program ends at once with 0, leaving the work to the first.
    EXPECT_EQ(second->wait(30s), 0);
    const Lines front = firstPeer.readUntil("window front", 30s);
    EXPECT_TRUE(contains(front, "window front")) << testing::PrintToString(front);

    // Another product's launcher with the same download folder.
    testsupport::KestrowProgram other{sandbox / "other",
                                      {KESTROW_PROGRAM, NORVCORE_LIBRARY, KESTROW_UI_TEXTS}};
    other.writeConfig(server.url("/posts/get_package"), "demo", downloads);
    LinesPeer otherPeer;
    const auto third = other.startLines(otherPeer, {}, sandbox / "other-stderr");
    // The message names both the folder and the program folder of the launcher that holds it.
    const std::string told = "messagebox text The download folder " + downloads.string() +
                             " is in use by another launcher (" + program.string() + ").";
    const Lines refused =
        otherPeer.readUntil([&](const std::string& line) { return line.rfind(told, 0) == 0; }, 30s);
    // Passes only when lines were read and the last of them starts with the expected message.
    EXPECT_FALSE(refused.empty() || refused.back().rfind(told, 0) != 0)
        << testing::PrintToString(refused);
    // The refused launcher exits with 1 and must leave the folder, lock file included, exactly as
    // it was.
    EXPECT_EQ(third->wait(30s), 1);
    EXPECT_EQ(folderState(downloads), before);

    // The first launcher works on, and lets the folder go when it ends.
    firstPeer.endInput();
    EXPECT_EQ(first->wait(30s), 0);
    DownloadFolderLock lock;
    // The lock can be taken for the other product only once the first launcher has ended and let
    // it go.
    EXPECT_EQ(lock.take(downloads, other.folder), DownloadFolderLock::Outcome::Taken);
}

}  // namespace
}  // namespace controllertest
