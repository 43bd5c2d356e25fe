#include "system/shell_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/utf8_text.h"
#include "support/eventually.h"
#include "support/scoped_variable.h"
#include "testkit/sandbox.h"

namespace {

using testsupport::eventually;
using testsupport::ScopedVariable;

namespace fs = std::filesystem;

// A program that writes its arguments, one a line, to "<its path>.out" (whole:
// written aside, then renamed; it needs nothing from PATH).
void writeRecorder(const fs::path& path) {
    testsupport::writeFile(path,
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                           "/bin/mv \"$0.part\" \"$0.out\"\n");
    fs::permissions(path, fs::perms::owner_all);
}

// What the recorder at `path` was started with; empty when it did not run in time.
std::string recorded(const fs::path& path) {
    const fs::path out = path.string() + ".out";
    if (!eventually([&] { return fs::exists(out); })) {
        return "";
    }
    std::string arguments = testsupport::readFile(out);
    fs::remove(out);
    return arguments;
}

struct ShellOpenTest : ::testing::Test {
    testsupport::Sandbox sandbox;
    std::unique_ptr<ShellOpen> shell = makeSystemShellOpen();
    std::wstring wide(const fs::path& path) { return wideFromUtf8(path.string()); }
};

TEST_F(ShellOpenTest, ExecutableStartsWithItsArguments) {
    const fs::path setup = sandbox / "setup program";
    writeRecorder(setup);
    EXPECT_TRUE(shell->open(wide(setup), {L"--silent", L"two words", L"下载", L""}));
    EXPECT_EQ(recorded(setup), "--silent\ntwo words\n下载\n\n");
}

TEST_F(ShellOpenTest, DocumentsAndUrlsGoToTheDesktopOpener) {
    fs::create_directory(sandbox / "bin");
    const fs::path opener = sandbox / "bin" / "xdg-open";
    writeRecorder(opener);
    ScopedVariable path("PATH", (sandbox / "bin").c_str());
    const fs::path document = sandbox / "readme.txt";
    testsupport::writeFile(document, "not executable");

    EXPECT_TRUE(shell->open(L"http://127.0.0.1:9/page", {L"dropped"}));
    EXPECT_EQ(recorded(opener), "http://127.0.0.1:9/page\n");
    EXPECT_TRUE(shell->open(wide(document), {}));
    EXPECT_EQ(recorded(opener), document.string() + "\n");
}

// Runs the test's body with the sandbox as the current folder, the place a
// launcher started from a shared folder (a download folder, /tmp) finds
// itself in.
struct InCurrentFolder {
    explicit InCurrentFolder(const fs::path& folder) : previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InCurrentFolder() { fs::current_path(previous); }
    fs::path previous;
};

// Someone who can write the current folder plants programs there: one at the
// relative path that a URL also is ("http:/127.0.0.1:9/page"), one named as a
// relative setup path, and an xdg-open for a PATH with an empty entry.
TEST_F(ShellOpenTest, NothingPlantedInTheCurrentFolderRunsInsteadOfAUrlOrTheOpener) {
    fs::create_directories(sandbox / "bin");
    const fs::path opener = sandbox / "bin" / "xdg-open";
    writeRecorder(opener);
    fs::create_directories(sandbox / "http:/127.0.0.1:9");
    const fs::path plantedPage = sandbox / "http:/127.0.0.1:9/page";
    const fs::path plantedSetup = sandbox / "setup.exe";
    const fs::path plantedOpener = sandbox / "xdg-open";
    for (const fs::path& planted : {plantedPage, plantedSetup, plantedOpener})
        writeRecorder(planted);
    InCurrentFolder here(sandbox.path());

    {
        ScopedVariable path("PATH", (sandbox / "bin").c_str());
        EXPECT_TRUE(shell->open(L"http://127.0.0.1:9/page", {L"dropped"}));
        EXPECT_EQ(recorded(opener), "http://127.0.0.1:9/page\n");
        // A relative path is neither run nor handed on.
        EXPECT_FALSE(shell->open(L"setup.exe", {L"--from-page"}));
    }
    {
        // An empty PATH entry is the current folder to a shell, never to us.
        ScopedVariable path("PATH", ":/nonexistent");
        EXPECT_FALSE(shell->open(L"http://127.0.0.1:9/page", {}));
    }
    // The opener ran in place of the planted page, and the other calls
    // started nothing: no planted program ran.
    for (const fs::path& planted : {plantedPage, plantedSetup, plantedOpener})
        EXPECT_FALSE(fs::exists(planted.string() + ".out")) << planted;
}

TEST_F(ShellOpenTest, FailsWhenNothingCanBeStarted) {
    ScopedVariable path("PATH", sandbox.path().c_str());  // no xdg-open here
    EXPECT_FALSE(shell->open(L"http://127.0.0.1:9/page", {}));

    const fs::path broken = sandbox / "broken";
    testsupport::writeFile(broken, "neither a script nor a program");
    fs::permissions(broken, fs::perms::owner_all);
    EXPECT_FALSE(shell->open(wide(broken), {}));
}

}  // namespace
