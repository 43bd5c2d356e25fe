#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/utf8_text.h"
#include "support/eventually.h"
#include "system/usable_drives.h"
#include "system/volume_info.h"
#include "testkit/sandbox.h"

namespace {

bool listed(const std::vector<DriveInfo>& drives, const std::wstring& root) {
    return std::any_of(drives.begin(), drives.end(),
                       [&](const DriveInfo& drive) { return drive.root == root; });
}

// Runs a program and waits for it; its exit status, or -1.
int runProgram(const std::wstring& program, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        return -1;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<int>(status);
}

bool letterUsed(wchar_t letter) {
    return (GetLogicalDrives() & (DWORD{1} << (letter - L'A'))) != 0;
}

// The drive list and download folders as a program started now sees them:
// "root\tfolder" lines.
std::string drivesSeenByANewProcess(const std::filesystem::path& record) {
    std::filesystem::remove(record);
    const std::wstring program = pathFromWide(wideFromUtf8(DRIVE_LIST_PROBE)).wstring();
    if (runProgram(program, L"\"" + program + L"\" \"" + record.wstring() + L"\"") != 0) return {};
    return testsupport::readFile(record);
}

// A drive letter for a folder, for the life of the object. Under Wine a
// drive is a link in the prefix's dosdevices folder (which Wine also starts
// Unix programs such as ln to make); on Windows a subst drive.
class SecondDrive {
  public:
    explicit SecondDrive(const std::filesystem::path& folder) {
        for (wchar_t c = L'Q'; c <= L'Y' && letter == 0; ++c)
            if (!letterUsed(c)) letter = c;
        if (letter == 0) return;
        using UnixName = char* (*)(const wchar_t*);
        const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (unixName == nullptr) {
            const std::wstring name{letter, L':'};
            made = DefineDosDeviceW(0, name.c_str(), folder.c_str()) != 0;
            return;
        }
        // "<prefix>/dosdevices/c:/" names the links' folder.
        char* systemDrive = unixName(L"C:\\");
        char* target = unixName(folder.c_str());
        if (systemDrive != nullptr && target != nullptr) {
            std::string links = systemDrive;
            while (!links.empty() && links.back() == '/') links.pop_back();
            // Wine names the links in lower case.
            link = wideFromUtf8(links.substr(0, links.rfind('/') + 1)) +
                   static_cast<wchar_t>(std::towlower(letter)) + L":";
            linked = runProgram(L"Z:\\bin\\ln",
                                L"ln -s \"" + wideFromUtf8(target) + L"\" \"" + link + L"\"") >= 0;
            made = linked;
        }
        HeapFree(GetProcessHeap(), 0, systemDrive);
        HeapFree(GetProcessHeap(), 0, target);
    }
    ~SecondDrive() {
        if (linked) {
            runProgram(L"Z:\\bin\\rm", L"rm -f \"" + link + L"\"");
        } else if (made) {
            const std::wstring name{letter, L':'};
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, name.c_str(), nullptr);
        }
    }
    SecondDrive(const SecondDrive&) = delete;
    SecondDrive& operator=(const SecondDrive&) = delete;

    bool underWine() const { return linked; }

    // "Q:\"; empty when no drive could be made.
    std::wstring root() const { return made ? std::wstring{letter, L':', L'\\'} : L""; }

  private:
    wchar_t letter = 0;
    std::wstring link;  // under Wine
    bool linked = false;
    bool made = false;
};

TEST(UsableDrivesWindows, FixedDrivesAreListedByTheirRootsWithTheirSpace) {
    std::vector<DriveInfo> drives;
    ListUsableDrives(drives);
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(system, MAX_PATH), 2u);
    const std::wstring systemRoot{system[0], L':', L'\\'};
    ASSERT_TRUE(listed(drives, systemRoot)) << utf8FromWide(systemRoot);
    for (const DriveInfo& drive : drives) {
        EXPECT_EQ(drive.root.size(), 3u) << utf8FromWide(drive.root);
        EXPECT_GT(drive.totalBytes, 0);
        EXPECT_LE(drive.freeBytes, drive.totalBytes);
    }
    EXPECT_EQ(DownloadFolderFor(systemRoot), systemRoot + L"KestrowDownload");
    // A folder that is no drive's root stays as it is.
    EXPECT_EQ(DownloadFolderFor(systemRoot + L"Games"), systemRoot + L"Games");
}

TEST(UsableDrivesWindows, ASecondDriveIsListedAndGetsItsOwnDownloadFolder) {
    testsupport::Sandbox sandbox;
    // ASCII: Wine hands a Unix program its arguments in the Unix locale's
    // encoding, which may be plain ASCII.
    const auto folder = sandbox.path() / L"drive two";
    std::filesystem::create_directories(folder);
    const auto record = sandbox.path() / L"drives.txt";
    std::string seen;
    {
        const SecondDrive drive(folder);
        if (drive.root().empty()) GTEST_SKIP() << "no drive letter could be given to a folder";
        const std::string root = utf8FromWide(drive.root());
        const std::string line = root + "\t" + root + "KestrowDownload\n";
        // Under Wine the link is made by a program this test does not wait for.
        const bool shown = testsupport::eventually([&] {
            seen = drivesSeenByANewProcess(record);
            return seen.find(line) != std::string::npos;
        });
        if (!shown && drive.underWine())
            GTEST_SKIP() << "Wine: the drive linked in dosdevices during the run was not shown "
                            "to programs this test started; the drive list then was:\n"
                         << seen;
        EXPECT_TRUE(shown) << seen;
        EXPECT_TRUE(seen.ends_with("end\n")) << seen;
        EXPECT_TRUE(DownloadFolderWritable(drive.root() + L"KestrowDownload\\下载 é"));
        // The probe folders that tested the drive are gone again.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        seen = root;
    }
    // Nothing of the drive is left behind.
    EXPECT_TRUE(testsupport::eventually(
        [&] { return drivesSeenByANewProcess(record).find(seen) == std::string::npos; }));
}

TEST(VolumeInfoWindows, TheSystemDriveIsNtfsAndHasFreeSpaceBelowMissingFolders) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(system, MAX_PATH), 2u);
    const std::wstring missing = std::wstring(system) + L"\\no such folder\\中文";
    const auto volumes = makeSystemVolumeInfo();
    const std::string type = volumes->FileSystemType(missing);
    EXPECT_TRUE(HoldsDownloads(type)) << type;
    EXPECT_GT(volumes->FreeBytes(missing), 0);
}

}  // namespace
