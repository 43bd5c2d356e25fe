/*
 * Starts an argument recorder, copied as setup.exe into a non-ASCII folder, through the system
 * ShellOpen. It then checks that each argument arrives intact, that a held program is the one that
 * runs, and that relative paths start nothing. Also checked: what counts as executable, exit
 * statuses from runAndWait, and telling a URL scheme from a drive letter.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include "platform/utf8_text.h"
#include "support/eventually.h"
#include "system/process_launch.h"
#include "system/shell_open.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;

// A package's setup.exe in a folder with a non-ASCII name, which writes down
// the arguments it was started with.
class ShellOpenWindows : public ::testing::Test {
  protected:
    ShellOpenWindows() {
        fs::create_directories(folder);
        // Each fixture gets its own copy of the recorder. The tests can then lock, delete or
        // replace it without touching the built program.
        fs::copy_file(ARGUMENT_RECORDER, setup);
    }

    // The lines the started program wrote, once it has written all.
    std::string recorded() {
        std::string lines;
        // The recorder runs as its own process. The record is read again until its closing "end"
        // line shows, so a half-written file is never compared.
        testsupport::eventually([&] {
            lines = testsupport::readFile(record);
            return lines.ends_with("end\n");
        });
        return lines;
    }

    testsupport::Sandbox sandbox;
    fs::path folder = sandbox.path() / L"解压 é";
    fs::path setup = folder / L"setup.exe";
    fs::path record = sandbox.path() / L"arguments.txt";
    std::unique_ptr<ShellOpen> shell = makeSystemShellOpen();
};

TEST_F(ShellOpenWindows, SetupStartsWithItsArgumentsWhole) {
    // The recorder writes to the file its first argument names and records only the others. The
    // others cover a trailing backslash, embedded quotes, an empty argument and CJK text, each of
    // which must survive quoting.
    ASSERT_TRUE(shell->open(setup.wstring(), {record.wstring(), L"/S", L"C:\\my folder\\",
                                              L"say \"hi\"", L"", L"中文"}));
    EXPECT_EQ(recorded(), "/S\nC:\\my folder\\\nsay \"hi\"\n\n中文\nend\n");
}

TEST_F(ShellOpenWindows, AHeldSetupCannotBeReplacedAndIsTheOneThatRuns) {
    // As the engine holds a checked program: others may read, never write,
    // rename or remove it.
    HANDLE held = CreateFileW(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is wrapped as a C runtime descriptor, read-only, because startOpened takes a
    // descriptor rather than a handle.
    const int program = _open_osfhandle(reinterpret_cast<intptr_t>(held), _O_RDONLY);
    ASSERT_GE(program, 0);
    const fs::path planted = folder / L"planted.exe";
    testsupport::writeFile(planted, "MZ not a program");
    // With the handle open and no write or delete sharing, the file can be neither replaced nor
    // removed.
    EXPECT_FALSE(MoveFileExW(planted.c_str(), setup.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(setup.c_str()));

    // startOpened runs the program behind this descriptor. The recorded "/silent" shows that the
    // held recorder ran.
    ASSERT_TRUE(shell->startOpened(program, setup.wstring(), {record.wstring(), L"/silent"}));
    EXPECT_EQ(recorded(), "/silent\nend\n");
    // The descriptor was taken over and closed: the file is free again.
    EXPECT_TRUE(testsupport::eventually([&] { return DeleteFileW(setup.c_str()) != FALSE; }));
}

TEST_F(ShellOpenWindows, RelativePathsAndDriveRelativePathsAreNeverStarted) {
    // Planted in the current folder, it would run instead.
    const fs::path before = fs::current_path();
    // From inside the folder holding setup.exe, any lookup against the current folder would find
    // and start it.
    fs::current_path(folder);
    EXPECT_FALSE(shell->open(L"setup.exe", {record.wstring()}));
    EXPECT_FALSE(shell->open(L"C:setup.exe", {record.wstring()}));
    // "C:setup.exe" is relative to drive C's current folder, and "\setup.exe" to the current
    // drive's root. Neither names a fixed file.
    EXPECT_FALSE(shell->open(L"\\setup.exe", {record.wstring()}));
    // The folder is restored before the last check. All three checks above are EXPECTs, so this
    // line is always reached.
    fs::current_path(before);
    // The recorder creates the record only when started, so a missing file means none of the three
    // calls ran it.
    EXPECT_FALSE(fs::exists(record));
}

TEST(ProcessLaunchWindows, OnlyProgramsTheSystemStartsCountAsExecutable) {
    testsupport::Sandbox sandbox;
    testsupport::writeFile(sandbox.path() / "notes.txt", "text");
    EXPECT_TRUE(isExecutableFile(ARGUMENT_RECORDER));
    // A text file, a folder and a missing file are all refused, whatever their names.
    EXPECT_FALSE(isExecutableFile(utf8FromWide((sandbox.path() / "notes.txt").wstring())));
    EXPECT_FALSE(isExecutableFile(utf8FromWide(sandbox.path().wstring())));
    EXPECT_FALSE(isExecutableFile(utf8FromWide((sandbox.path() / "missing.exe").wstring())));
    const auto interpreter = findInPath("cmd");
    ASSERT_TRUE(interpreter.has_value());
    // runAndWait gives the child's exit status, here 7. It gives nullopt when no program can be
    // started.
    EXPECT_EQ(runAndWait({*interpreter, "/c", "exit 7"}), 7);
    EXPECT_EQ(runAndWait({"no-such-program-here"}), std::nullopt);
}

TEST(UrlScheme, ADriveLetterIsNoScheme) {
    EXPECT_TRUE(hasUrlScheme(L"https://example.com/"));
    EXPECT_TRUE(hasUrlScheme(L"mailto:someone@example.com"));
    // A single letter before the colon is read as a drive, not a scheme, with or without a
    // backslash after it. A name that starts with a digit is no scheme either.
    EXPECT_FALSE(hasUrlScheme(L"C:\\setup.exe"));
    EXPECT_FALSE(hasUrlScheme(L"c:setup.exe"));
    EXPECT_FALSE(hasUrlScheme(L"1http://x"));
}

}  // namespace
