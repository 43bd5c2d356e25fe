// The crash handling of a whole Windows process: the crash program installs
// the handlers as the launcher does, crashes on purpose, and its reporter (the
// program again) posts the minidump to the in-process server.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/utf8_text.h"
#include "support/test_http_server.h"
#include "system/machine_identity.h"
#include "system/windows_command_line.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The exception that abort() and std::terminate become in the crash handling.
constexpr DWORD kAbortException = 0xE04B5361;

const std::string kEnglishBox =
    "messagebox caption Kestrow\n"
    "messagebox icon warning\n"
    "messagebox text An error happened, the application will exit automatically.\n";

// Runs the crash program in `folder` in the lines front-end, its input empty
// and its output in a file there; its exit status, or nothing when it did not
// end within a minute.
std::optional<DWORD> runCrashProgram(const fs::path& folder, const std::string& place,
                                     const std::string& kind) {
    // bInheritHandle TRUE makes both handles inheritable; the child only receives them because
    // CreateProcessW below is also passed TRUE for inheritance.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
    // CREATE_ALWAYS empties an output.txt left by an earlier run, and FILE_SHARE_READ lets the
    // test read the file while the handle is open.
    HANDLE output = CreateFileW((folder / L"output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inheritable, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    // Standard error shares the file with standard output, so the exact match against kEnglishBox
    // also requires the program to write nothing to standard error.
    startup.hStdError = output;
    const std::wstring program = pathFromWide(wideFromUtf8(CRASH_PROGRAM)).wstring();
    std::wstring line = JoinWindowsCommandLine({program, wideFromUtf8(place), wideFromUtf8(kind)});
    // The environment block of this process with KESTROW_UI=lines added.
    std::wstring environment;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of NUL-terminated NAME=value strings ended by an empty one. The first 11
    // characters, the length of "KESTROW_UI=", are compared without case, as Windows treats
    // variable names, so any inherited value is dropped and only the added one remains.
    for (const wchar_t* at = block; *at != L'\0'; at += wcslen(at) + 1) {
        if (_wcsnicmp(at, L"KESTROW_UI=", 11) != 0) environment.append(at).push_back(L'\0');
    }
    FreeEnvironmentStringsW(block);
    environment.append(L"KESTROW_UI=lines").push_back(L'\0');
    // This second NUL, after the last entry's own terminator, ends the block.
    environment.push_back(L'\0');
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the writable line.data();
    // CREATE_UNICODE_ENVIRONMENT marks the block as wide characters.
    const bool ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, environment.data(), folder.c_str(),
                                   &startup, &started);
    // The child holds its own inherited copies, so the parent closes its handles whether or not
    // the start succeeded.
    CloseHandle(input);
    CloseHandle(output);
    if (!ok) return std::nullopt;
    CloseHandle(started.hThread);
    std::optional<DWORD> status;
    // 60000 ms is the one-minute limit the test reports; a process still running then is
    // terminated and no status is returned.
    if (WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(started.hProcess, &code);
        status = code;
    } else {
        TerminateProcess(started.hProcess, 1);
    }
    CloseHandle(started.hProcess);
    return status;
}

class CrashProgramWindows : public ::testing::Test {
  protected:
    // The report route is answered before any test runs, so every reporter's post receives "ok".
    CrashProgramWindows() { server.answerPosts("/posts/send_crash_report", "ok"); }

    // A fresh current folder with a settings file: pid "P-7", English, this
    // server's package entry.
    fs::path folder(const std::string& name) {
        const fs::path path = sandbox.path() / name;
        fs::create_directories(path);
        writeFile(path / "config.xml", "<config><entry>" + server.url("/posts/get_package") +
                                           "</entry><pid>P-7</pid><language>english</language>"
                                           "</config>");
        return path;
    }

    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
};

TEST_F(CrashProgramWindows, EveryCrashWritesAMinidumpThatReachesTheServer) {
    const struct {
        const char* place;
        const char* kind;
        DWORD status;
        const char* reason;  // the dump's comment, or nullptr
    } cases[] = {
        {"main", "access", EXCEPTION_ACCESS_VIOLATION, nullptr},
        {"main", "abort", kAbortException, nullptr},
        {"main", "terminate", kAbortException, "std::terminate: uncaught exception: deliberate"},
        {"thread", "access", EXCEPTION_ACCESS_VIOLATION, nullptr},
        {"thread", "terminate", kAbortException, "std::terminate: uncaught exception: deliberate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.place) + " " + c.kind);
        const fs::path where = folder(std::string(c.place) + "-" + c.kind);
        // The 100000 'o' bytes stand in the way of an old, longer dump: a new minidump written
        // without truncating the file would leave them behind, and the "ooo" check below would
        // find them.
        writeFile(where / "DumpFile.dmp", std::string(100000, 'o'));
        const size_t postsBefore = server.posts().size();

        const std::optional<DWORD> status = runCrashProgram(where, c.place, c.kind);

        ASSERT_TRUE(status.has_value()) << "the crash program did not end within 60 s";
        EXPECT_EQ(*status, c.status) << std::hex << *status << "\n"
                                     << readFile(where / "output.txt");
        EXPECT_EQ(readFile(where / "output.txt"), kEnglishBox);
        const std::string dump = readFile(where / "DumpFile.dmp");
        // "MDMP" is the signature that begins every minidump file.
        EXPECT_TRUE(dump.starts_with("MDMP")) << dump.substr(0, 16);
        EXPECT_EQ(dump.find("ooo"), std::string::npos) << "the old dump shows through";
        // Only the std::terminate cases carry a reason, and it is searched for as raw bytes
        // anywhere in the minidump.
        if (c.reason != nullptr) {
            EXPECT_NE(dump.find(c.reason), std::string::npos);
        }

        const std::vector<testsupport::ReceivedPost> posts = server.posts();
        // ASSERT ends the whole test, not only this case, so after a missing post the later cases
        // do not run.
        ASSERT_EQ(posts.size(), postsBefore + 1);
        std::map<std::string, std::string> fields;
        // Parts are keyed by name, so a repeated name keeps only its last content; the first
        // part's name and filename are checked directly through parts[0].
        for (const auto& part : posts.back().parts) fields[part.name] = part.content;
        EXPECT_EQ(posts.back().path, "/posts/send_crash_report");
        ASSERT_FALSE(posts.back().parts.empty());
        EXPECT_EQ(posts.back().parts[0].name, "file");
        EXPECT_EQ(posts.back().parts[0].filename, "DumpFile.dmp");
        // EXPECT_TRUE rather than EXPECT_EQ keeps both binary dumps out of the failure message.
        EXPECT_TRUE(fields["file"] == dump) << "the posted dump differs from the file";
        EXPECT_EQ(fields["pid"], "P-7");
        EXPECT_EQ(fields["mac"], utf8FromWide(GetFirstMacAddress()));
        EXPECT_EQ(fields["version"], PROJECT_VERSION);
        EXPECT_EQ(fields["pc"], utf8FromWide(GetMachineName()));
    }
}

}  // namespace
