/*
 * Tests NorvAPI's file helpers against real files: GetAppPath, FileExists, GetFileContent,
 * DiskSpace and NOW. Each test makes its own Sandbox and creates only what it needs in it. Paths
 * are built as std::filesystem paths and handed to NorvAPI in wide form through widePath. Names
 * with non-ASCII UTF-8 bytes check that this conversion and the API agree on the same file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "files/native_path.h"
#include "norvcore/norv_api.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Sandbox;
using testsupport::writeFile;

// NorvAPI takes wide C strings, so every path goes through widePath before the call.
std::wstring wide(const fs::path& path) { return norv::files::widePath(path); }

TEST(NorvApiGetAppPath, IsTheAbsoluteFolderOfTheRunningProgram) {
    const std::wstring folder = NorvAPI::GetAppPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
    // The folder must not end with a separator, for example "C:\app" rather than "C:\app\".
    EXPECT_NE(folder.back(), static_cast<wchar_t>(fs::path::preferred_separator));
    // The program as it was started (a path, or on Windows maybe without ".exe").
    const fs::path started = ::testing::internal::GetArgvs().front();
    // Joins the folder with the name the test was started under; when that file does not exist,
    // ".exe" is appended for a Windows start without the extension.
    fs::path program = fs::path(folder) / started.filename();
    if (!fs::exists(program)) program += ".exe";
    EXPECT_TRUE(NorvAPI::FileExists(wide(program).c_str())) << program;
    // equivalent compares the folders themselves, so differences in spelling or case between the
    // two paths do not fail the test.
    EXPECT_TRUE(fs::equivalent(program.parent_path(), fs::absolute(started).parent_path()));
}

TEST(NorvApiFileExists, TellsFilesAndFoldersFromNothing) {
    Sandbox sandbox;
    writeFile(sandbox / "file.txt", "x");
    writeFile(sandbox / "zo\xC3\xAB.txt", "x");
    fs::create_directory(sandbox / "folder");
    // The link's target "gone" is never created, so the link exists but points at nothing; the
    // case expects false, so FileExists judges the target.
    fs::create_symlink(sandbox / "gone", sandbox / "dangling");

    const struct {
        std::wstring path;
        bool exists;
    } cases[] = {
        {wide(sandbox / "file.txt"), true},  {wide(sandbox / "zo\xC3\xAB.txt"), true},
        {wide(sandbox / "folder"), true},    {wide(sandbox / "missing"), false},
        {wide(sandbox / "dangling"), false}, {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NorvAPI::FileExists(c.path.c_str()), c.exists) << c.path;
    // A null pointer gives false rather than failing.
    EXPECT_FALSE(NorvAPI::FileExists(nullptr));
}

TEST(NorvApiGetFileContent, ReturnsTheWholeFileDecoded) {
    Sandbox sandbox;
    // Far more than 254 characters, with a three-byte character across byte 1024.
    const std::string bytes = std::string(1023, 'a') + "\xE2\x82\xAC" + std::string(3000, 'b');
    writeFile(sandbox / "zo\xC3\xAB.txt", bytes);
    const std::wstring expected = std::wstring(1023, L'a') + L"\u20AC" + std::wstring(3000, L'b');
    EXPECT_EQ(NorvAPI::GetFileContent(wide(sandbox / "zo\xC3\xAB.txt").c_str()), expected);
}

TEST(NorvApiGetFileContent, IsEmptyForWhatCannotBeRead) {
    Sandbox sandbox;
    writeFile(sandbox / "empty.txt", "");
    fs::create_directory(sandbox / "folder");
    // A missing file, a folder and an empty file all give "", so a caller cannot tell an empty
    // file from one that failed to read.
    for (const fs::path& path :
         {sandbox / "missing.txt", sandbox / "folder", sandbox / "empty.txt"})
        EXPECT_EQ(NorvAPI::GetFileContent(wide(path).c_str()), L"") << path;
    EXPECT_EQ(NorvAPI::GetFileContent(nullptr), L"");
}

TEST(NorvApiDiskSpace, MeasuresTheNearestExistingFolder) {
    Sandbox sandbox;
    const int64_t existing = NorvAPI::DiskSpace(wide(sandbox.path()));
    // The trailing slash and the folders that do not exist yet must lead DiskSpace to the sandbox,
    // the nearest part that exists.
    const int64_t notYetCreated = NorvAPI::DiskSpace(wide(sandbox / "not/yet/created/"));
    ASSERT_GT(existing, 0);
    // Same file system; other processes may write a little in between.
    constexpr int64_t kTolerance = 64LL << 20;
    EXPECT_NEAR(static_cast<double>(notYetCreated), static_cast<double>(existing), kTolerance);
    // A file stands for its file system as well.
    writeFile(sandbox / "part.bin", "x");
    EXPECT_NEAR(static_cast<double>(NorvAPI::DiskSpace(wide(sandbox / "part.bin"))),
                static_cast<double>(existing), kTolerance);
}

TEST(NorvApiDiskSpace, IsZeroWithoutAnyExistingPart) {
    // An empty path has nothing to measure, so the result is 0.
    EXPECT_EQ(NorvAPI::DiskSpace(L""), 0);
    EXPECT_EQ(NorvAPI::DiskSpace(L"no-such-folder-kestrow/download"), 0);  // relative: no parent
}

TEST(NorvApiNow, IsTheUnixTimeInSeconds) {
    const std::time_t before = std::time(nullptr);
    // NOW is read between two std::time calls, so a second that ticks over during the call still
    // passes.
    const int now = NorvAPI::NOW();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
