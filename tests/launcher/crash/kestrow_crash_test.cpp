// kestrow itself: its application object installs the crash handling and
// hands it the settings file's values, and its own reporter role posts.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/sandbox.h"
#include "support/scoped_variable.h"
#include "support/test_http_server.h"
#include "system/usable_drives.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

TEST(KestrowCrash, CrashOfTheRunningProgramIsReportedWithItsSettings) {
    testsupport::Sandbox sandbox;
    const fs::path program = sandbox / "program";
    const fs::path home = sandbox / "home";
    const fs::path current = sandbox / "current";
    for (const fs::path& folder : {program, home, current, sandbox / "downloads"}) {
        fs::create_directories(folder);
    }
    // The settings reader lists this machine's drives, which creates and
    // removes a probe folder in each: only where all of them are the
    // sandbox's home folder does that stay inside the sandbox.
    {
        testsupport::ScopedVariable homeVariable("HOME", home.c_str());
        for (const fs::path& root : makeSystemDriveSource()->roots()) {
            if (root != home) GTEST_SKIP() << "this machine has a drive outside HOME: " << root;
        }
    }
    fs::copy_file(KESTROW_PROGRAM, program / "kestrow");
    fs::copy_file(NORVCORE_LIBRARY, program / fs::path(NORVCORE_LIBRARY).filename());
    fs::copy_file(KESTROW_UI_TEXTS, program / "uitexts.xml");
    testsupport::TestHttpServer server;
    server.answerPosts("/posts/send_crash_report", "ok");
    server.answerPosts("/posts/log", "ok");
    // A package to offer, so that the program waits for the user's Start:
    // nothing is downloaded before.
    server.answerPosts("/posts/get_package",
                       R"({"pid": "P-1", "fname": "pkg.zip", "pname": "Demo", "urls": [{"url": ")" +
                           server.url("/files/pkg.zip.part1") +
                           R"(", "md5": "0123456789abcdef0123456789abcdef"}]})");
    writeFile(program / "config.xml", "<config><entry>" + server.url("/posts/get_package") +
                                          "</entry><pid>P-9</pid><language>CHINESE</language>"
                                          "<mode></mode><saveloc>" +
                                          (sandbox / "downloads").string() + "</saveloc></config>");

    ProgramRun run;
    run.program = program / "kestrow";
    run.environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
    run.segvOnceShown = "1001 caption P-1\n";  // the package reply was read
    const ProgramEnd end = runProgram(current, run);

    EXPECT_EQ(end.signal, SIGSEGV) << "exit code " << end.exitCode << "\n" << end.errors;
    EXPECT_NE(end.output.find("messagebox caption Kestrow\nmessagebox icon warning\n"
                              "messagebox text 程序遭遇一个错误，将自动退出。\n"),
              std::string::npos)
        << end.output;
    const std::string dump = readFile(current / "DumpFile.dmp");
    EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\n"), std::string::npos) << dump.substr(0, 300);
    EXPECT_NE(dump.find("\nsent by process: "), std::string::npos) << dump.substr(0, 300);
    std::vector<testsupport::ReceivedPost> reports;
    for (const auto& post : server.posts()) {
        if (post.path == "/posts/send_crash_report") reports.push_back(post);
    }
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].parts.size(), 5u);
    EXPECT_EQ(reports[0].parts[0].content, dump);
    EXPECT_EQ(reports[0].parts[3].name, "pid");
    EXPECT_EQ(reports[0].parts[3].content, "P-9");
}

}  // namespace
