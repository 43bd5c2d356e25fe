// The crash handling of a whole process: the crash program installs the
// handlers as the launcher does, crashes on purpose, and its reporter posts to
// the in-process server.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "crashing_program.h"
#include "platform/utf8_text.h"
#include "support/test_http_server.h"
#include "system/machine_identity.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

const std::string kEnglishBox =
    "messagebox caption Kestrow\n"
    "messagebox icon warning\n"
    "messagebox text An error happened, the application will exit automatically.\n";
const std::string kChineseBox =
    "messagebox caption Kestrow\n"
    "messagebox icon warning\n"
    "messagebox text 程序遭遇一个错误，将自动退出。\n";

// The "key: value" lines at the head of a dump, up to its backtrace.
std::map<std::string, std::string> dumpHead(const std::string& dump) {
    std::map<std::string, std::string> head;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) head[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return head;
}

// The lines of a dump's section ("backtrace:", "memory map:").
std::string dumpSection(const std::string& dump, const std::string& title) {
    const size_t start = dump.find("\n" + title + "\n");
    if (start == std::string::npos) return "";
    const size_t from = start + title.size() + 2;
    const size_t end = dump.find("\n\n", from);
    return dump.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::vector<std::string> coreFilesIn(const fs::path& folder) {
    std::vector<std::string> cores;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("core")) cores.push_back(name);
    }
    return cores;
}

// How one run of the crash program ended.
struct ProgramEnd {
    int signal = 0;      // the signal that ended it, 0 when it exited
    int exitCode = -1;   // its exit status when it exited, else -1
    std::string output;  // what it and its reporter wrote to standard output
    std::string errors;  // and to standard error
    std::chrono::steady_clock::duration took{};
};

class CrashProgram : public ::testing::Test {
  protected:
    CrashProgram() { server.answerPosts("/posts/send_crash_report", "ok"); }

    // A fresh current folder for one run.
    fs::path folder(const std::string& name) {
        const fs::path path = sandbox / name;
        fs::create_directories(path);
        return path;
    }

    // Runs the program in `where` with a settings file there: pid "P-7", the
    // language, and by default this server's package entry.
    ProgramEnd crash(const fs::path& where, const std::string& place, const std::string& kind,
                     const std::string& language = "english", const std::string& entry = "") {
        writeFile(where / "config.xml",
                  "<config><entry>" + (entry.empty() ? server.url("/posts/get_package") : entry) +
                      "</entry><pid>P-7</pid><language>" + language + "</language></config>");
        const auto started = std::chrono::steady_clock::now();
        testsupport::ChildProcess program(crashingProgram({CRASH_PROGRAM, place, kind}, where));
        const std::optional<int> status = program.wait(std::chrono::seconds(60));
        ProgramEnd end;
        end.took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(status) << "the crash program did not end within 60 s";
        end.signal = program.endingSignal();
        end.exitCode = status && end.signal == 0 ? *status : -1;
        end.output = program.output();
        end.errors = program.errors();
        return end;
    }

    testsupport::Sandbox sandbox;
    testsupport::TestHttpServer server;
};

TEST_F(CrashProgram, EveryCrashIsDumpedReportedAndEndsTheProcessBySignal) {
    const struct {
        const char* place;
        const char* kind;
        int signal;
        const char* signalLine;
        const char* causeLine;  // "address" or "reason", as the dump gives it
    } cases[] = {
        {"main", "segv", SIGSEGV, "11 SIGSEGV", "address: 0x10"},
        {"main", "bus", SIGBUS, "7 SIGBUS", "address: 0x"},
        {"main", "fpe", SIGFPE, "8 SIGFPE", "address: 0x"},
        {"main", "ill", SIGILL, "4 SIGILL", "address: 0x"},
        {"main", "abort", SIGABRT, "6 SIGABRT", "sent by process: "},
        {"main", "terminate", SIGABRT, "6 SIGABRT",
         "reason: std::terminate: uncaught exception: deliberate"},
        {"main", "overflow", SIGSEGV, "11 SIGSEGV", "address: 0x"},
        {"engine", "segv", SIGSEGV, "11 SIGSEGV", "address: 0x10"},
        {"engine", "fpe", SIGFPE, "8 SIGFPE", "address: 0x"},
        {"engine", "abort", SIGABRT, "6 SIGABRT", "sent by process: "},
        {"engine", "terminate", SIGABRT, "6 SIGABRT",
         "reason: std::terminate: uncaught exception: deliberate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.place) + " " + c.kind);
        const fs::path where = folder(std::string(c.place) + "-" + c.kind);
        writeFile(where / "DumpFile.dmp", std::string(100000, 'o'));
        const size_t postsBefore = server.posts().size();

        const ProgramEnd end = crash(where, c.place, c.kind);

        EXPECT_EQ(end.signal, c.signal) << "exit code " << end.exitCode << "\n" << end.errors;
        EXPECT_EQ(end.output, kEnglishBox);
        const std::string dump = readFile(where / "DumpFile.dmp");
        EXPECT_TRUE(dump.starts_with("Kestrow crash dump\n")) << dump.substr(0, 200);
        EXPECT_EQ(dump.find("ooo"), std::string::npos) << "the old dump shows through";
        auto head = dumpHead(dump);
        EXPECT_EQ(head["signal"], c.signalLine);
        EXPECT_NE(dump.find(std::string("\n") + c.causeLine), std::string::npos)
            << dump.substr(0, 500);
        // The main thread's id is the process id; another thread's is not.
        EXPECT_EQ(head["thread"].starts_with(head["process"] + " "), std::string(c.place) == "main")
            << head["thread"] << " in " << head["process"];
        EXPECT_NE(dumpSection(dump, "backtrace:").find("crash_program("), std::string::npos);
        EXPECT_NE(dumpSection(dump, "memory map:").find("[stack]"), std::string::npos);

        const std::vector<testsupport::ReceivedPost> posts = server.posts();
        EXPECT_EQ(coreFilesIn(where), std::vector<std::string>{});
        if (posts.size() != postsBefore + 1) {
            ADD_FAILURE() << posts.size() << " posts after " << postsBefore
                          << " before, not one more";
            continue;
        }
        const testsupport::ReceivedPost& post = posts.back();
        EXPECT_EQ(post.path, "/posts/send_crash_report");
        EXPECT_TRUE(!post.parts.empty() && post.parts.front().name == "file" &&
                    post.parts.front().content == dump);
    }
}

// The record's values stay with the crash handling: a crash after the record
// was destroyed at the end still reports them.
TEST_F(CrashProgram, ReportCarriesTheSettingsPidAndTheMachineIdentity) {
    for (const char* place : {"engine", "gone"}) {
        SCOPED_TRACE(place);
        const size_t postsBefore = server.posts().size();
        const ProgramEnd end = crash(folder(place), place, "segv", "Chinese");
        EXPECT_EQ(end.signal, SIGSEGV) << end.errors;
        EXPECT_EQ(end.output, kChineseBox);
        const std::vector<testsupport::ReceivedPost> posts = server.posts();
        ASSERT_EQ(posts.size(), postsBefore + 1);
        std::vector<std::string> names;
        std::map<std::string, std::string> fields;
        for (const auto& part : posts.back().parts) {
            names.push_back(part.name);
            fields[part.name] = part.content;
        }
        // The dump first, then the fields in name order.
        EXPECT_EQ(names, (std::vector<std::string>{"file", "mac", "pc", "pid", "version"}));
        EXPECT_EQ(posts.back().parts[0].filename, "DumpFile.dmp");
        EXPECT_EQ(fields["pid"], "P-7");
        EXPECT_EQ(fields["mac"], utf8FromWide(GetFirstMacAddress()));
        EXPECT_EQ(fields["version"], PROJECT_VERSION);
        EXPECT_EQ(fields["pc"], utf8FromWide(GetMachineName()));
    }
}

TEST_F(CrashProgram, MessageIsChineseForChineseInAnyLetterCase) {
    const struct {
        const char* language;
        const std::string& box;
    } cases[] = {
        {"chinese", kChineseBox}, {"CHINESE", kChineseBox}, {"cHinEse", kChineseBox},
        {"english", kEnglishBox}, {"", kEnglishBox},        {"chinese_simplified", kEnglishBox},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const ProgramEnd end =
            crash(folder("language-" + std::to_string(run++)), "main", "abort", c.language);
        EXPECT_EQ(end.output, c.box);
        EXPECT_EQ(end.signal, SIGABRT) << end.errors;
    }
}

TEST_F(CrashProgram, EntryWithoutGetPackageIsTheReportAddressUnchanged) {
    server.answerPosts("/posts/crash_inbox", "ok");
    const ProgramEnd end =
        crash(folder("inbox"), "main", "segv", "english", server.url("/posts/crash_inbox"));
    EXPECT_EQ(end.signal, SIGSEGV) << end.errors;
    const std::vector<testsupport::ReceivedPost> posts = server.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/posts/crash_inbox");
}

// The reader has read entry, pid and language when it asks for the drives;
// the crash handling gets the settings only once the whole file is read.
TEST_F(CrashProgram, CrashWhileTheSettingsAreReadShowsEnglishAndPostsNothing) {
    const fs::path where = folder("reading");
    const ProgramEnd end = crash(where, "reading", "segv", "chinese");
    EXPECT_EQ(end.signal, SIGSEGV) << end.errors;
    EXPECT_EQ(end.output, kEnglishBox);
    EXPECT_TRUE(readFile(where / "DumpFile.dmp").starts_with("Kestrow crash dump\n"));
    EXPECT_TRUE(server.posts().empty());
}

// The crashed process waits for its reporter: a server that refuses the post
// does not keep it from ending, and a slow one holds it up until the post is
// answered. The post's own time limit, which bounds the wait for a server that
// never answers, is the form post's, tested there at its real 30 s.
TEST_F(CrashProgram, UnreachableOrSlowServerOnlyDelaysTheEnd) {
    std::string refusingEntry;
    {
        testsupport::TestHttpServer gone;
        refusingEntry = gone.url("/posts/get_package");
    }
    const ProgramEnd refused = crash(folder("refused"), "engine", "segv", "english", refusingEntry);
    EXPECT_EQ(refused.signal, SIGSEGV) << refused.errors;
    EXPECT_EQ(refused.output, kEnglishBox);

    constexpr auto kAnswerDelay = std::chrono::seconds(1);
    server.delayPostAnswers(kAnswerDelay);
    const ProgramEnd slow = crash(folder("slow"), "engine", "segv");
    EXPECT_EQ(slow.signal, SIGSEGV) << slow.errors;
    EXPECT_EQ(slow.output, kEnglishBox);
    EXPECT_EQ(server.posts().size(), 1u);
    EXPECT_GE(slow.took, kAnswerDelay) << "the process ended before its report was answered";
}

TEST_F(CrashProgram, TwoThreadsCrashingAtOnceMakeOneReport) {
    const fs::path where = folder("both");
    const ProgramEnd end = crash(where, "both", "segv");
    EXPECT_EQ(end.signal, SIGSEGV) << end.errors;
    EXPECT_EQ(end.output, kEnglishBox);
    EXPECT_EQ(server.posts().size(), 1u);
}

TEST_F(CrashProgram, DumpThatCannotBeWrittenStillEndsTheProcess) {
    const fs::path where = folder("no-dump");
    // A folder in the dump's place: no one can open it for writing, not even root.
    fs::create_directory(where / "DumpFile.dmp");
    const ProgramEnd end = crash(where, "main", "segv");
    EXPECT_EQ(end.signal, SIGSEGV) << end.errors;
    EXPECT_EQ(end.output, kEnglishBox);
    EXPECT_TRUE(fs::is_directory(where / "DumpFile.dmp"));
}

}  // namespace
