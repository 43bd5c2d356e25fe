// Disk faults: a full disk (a child process under a file size limit), a
// folder the process may not write (a child dropped to an unprivileged user),
// and part and range files removed, cut or changed between runs. Each ends in
// a clear failure or a correct resume; nothing partial is ever taken for
// complete.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/engine_timing.h"
#include "digest/md5_digest.h"
#include "norvcore/norv_mission.h"
#include "records/queue_record.h"
#include "short_timing.h"
#include "support/child_process.h"
#include "support/event_recorder.h"
#include "support/test_http_server.h"
#include "testkit/archive_maker.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace norv::mission {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Faults;
using testsupport::readFile;
using testsupport::writeFile;

constexpr size_t kFileSize = 256 * 1024 + 7;
constexpr uid_t kNobody = 65534;

struct ChildLimits {
    std::optional<rlim_t> fileSize;  // stands for a disk that is full beyond it
    bool unprivileged = false;       // runs as nobody (only when started as root)
};

// The command line that runs `program` under the limits: util-linux's prlimit
// sets the file size limit, setpriv drops to nobody and its group.
std::vector<std::string> limitedCommandLine(const fs::path& program,
                                            const std::vector<std::string>& arguments,
                                            const ChildLimits& limits) {
    std::vector<std::string> commandLine;
    if (limits.fileSize)
        commandLine = {"prlimit", "--fsize=" + std::to_string(*limits.fileSize), "--"};
    if (limits.unprivileged && ::getuid() == 0) {
        const std::string nobody = std::to_string(kNobody);
        const std::vector<std::string> dropped = {"setpriv", "--reuid=" + nobody,
                                                  "--regid=" + nobody, "--clear-groups", "--"};
        commandLine.insert(commandLine.end(), dropped.begin(), dropped.end());
    }
    commandLine.push_back(program.string());
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return commandLine;
}

class DiskFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        // The unprivileged child must reach the folders on its way, and its
        // own program: a copy here, since the build may lie in a folder that
        // only its owner may enter.
        fs::permissions(sandbox.path(), fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
        fs::copy_file(FAULT_CHILD, child);
        fs::permissions(child, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        server.serve("/files/pkg", content);
    }

    // Runs the fault child with the limits; its one output line, or "HUNG"
    // when it did not end within the bound.
    std::string runChild(const std::vector<std::string>& arguments, const ChildLimits& limits) {
        testsupport::ChildProcess::Options options;
        options.commandLine = limitedCommandLine(child, arguments, limits);
        options.captureOutput = true;
        options.captureErrors = true;
        testsupport::ChildProcess run(options);
        const std::optional<int> status = run.wait(90s);
        if (!status) return "HUNG";
        if (*status != 0) return "EXIT " + std::to_string(*status) + ": " + run.errors();
        std::string output = run.output();
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }

    std::string fetch(const fs::path& target, const ChildLimits& limits) {
        return runChild(
            {"fetch", server.url("/files/pkg"), target.string(), digest::md5Hex(content)}, limits);
    }

    // Files in a folder other than `keep`.
    static std::vector<std::string> filesIn(const fs::path& folder,
                                            const std::vector<std::string>& keep) {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            if (std::find(keep.begin(), keep.end(), name) == keep.end()) found.push_back(name);
        }
        return found;
    }

    const std::string content = testsupport::patternContent(kFileSize, 23);
    testsupport::Sandbox sandbox;
    const fs::path child = sandbox / "fault_child";
    testsupport::TestHttpServer server;
};

// The disk fills up while the range files grow (one range over the whole
// file) or while the range files are joined (ten ranges, each small enough).
// The mission fails with the write failure at once, and a run with room
// afterwards resumes from what the full disk kept and ends byte-identical.
TEST_F(DiskFaults, FullDiskFailsClearlyAndTheNextRunCompletes) {
    struct Case {
        const char* what;
        int probeRangesHonoured;
    };
    for (const Case c : {Case{"range files", 0}, Case{"joined part", -1}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = sandbox / c.what;
        fs::create_directories(folder);
        Faults faults;
        faults.probeRangesHonoured = c.probeRangesHonoured;
        server.setFaults(faults);

        ChildLimits full;
        full.fileSize = 64 * 1024;
        EXPECT_EQ(fetch(folder / "part1.rar", full), "FAILED ERROR_WRITE_FILE");
        EXPECT_EQ(fetch(folder / "part1.rar", {}), "FINISHED");
        EXPECT_EQ(readFile(folder / "part1.rar"), content);
        EXPECT_EQ(filesIn(folder, {"part1.rar", "records.xml"}), std::vector<std::string>{});
    }
}

TEST_F(DiskFaults, FolderThatCannotBeWrittenFailsClearly) {
    const fs::path locked = sandbox / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    ChildLimits nobody;
    nobody.unprivileged = true;
    EXPECT_EQ(fetch(locked / "part1.rar", nobody), "FAILED ERROR_CREATE_FILE");
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(DiskFaults, ExtractionOntoAFullDiskOrAnUnwritableFolderFails) {
    const std::string big = testsupport::patternContent(200 * 1024, 5);
    testsupport::writeZip(sandbox / "pkg.zip", {testsupport::fileEntry("big.bin", big)});
    testsupport::writeStoredRar(sandbox / "pkg.rar", {testsupport::fileEntry("big.bin", big)});
    const fs::path locked = sandbox / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    for (const char* archive : {"pkg.zip", "pkg.rar"}) {
        SCOPED_TRACE(archive);
        ChildLimits full;
        full.fileSize = 64 * 1024;
        const fs::path folder = sandbox / "out";
        EXPECT_EQ(runChild({"extract", (sandbox / archive).string(), folder.string()}, full),
                  "REFUSED");
        EXPECT_FALSE(fs::exists(folder / "big.bin"));  // nothing cut short stays

        ChildLimits nobody;
        nobody.unprivileged = true;
        EXPECT_EQ(
            runChild({"extract", (sandbox / archive).string(), (locked / "pkg").string()}, nobody),
            "REFUSED");
        EXPECT_TRUE(fs::is_empty(locked));

        EXPECT_EQ(runChild({"extract", (sandbox / archive).string(), folder.string()}, {}),
                  "EXTRACTED");
        EXPECT_EQ(readFile(folder / "big.bin"), big);
        fs::remove_all(folder);
    }
}

// Range and part files changed between two runs, in the same process: the
// second run resumes what is sound and fetches the rest.
class FilesChangedBetweenRuns : public DiskFaults {
  protected:
    void SetUp() override {
        DiskFaults::SetUp();
        faulttests::shortenEngineTimings();
        records::replaceQueueRecord(text::fromUtf8(sandbox.path().string()), L"records");
    }
    void TearDown() override { engineTiming().restoreDefaults(); }

    fs::path target() const { return sandbox / "part1.rar"; }
    fs::path rangeFile(int index) const { return target().string() + std::to_string(index); }

    // Fetches the file; true when the mission finished. Counts the checks
    // that found other bytes than expected.
    bool run(const std::string& md5, int& failedChecks) {
        testsupport::EventRecorder events;
        {
            NorvMission mission(1, text::fromUtf8(server.url("/files/pkg")).c_str(),
                                text::fromUtf8(target().string()).c_str(),
                                text::fromUtf8(md5).c_str(), true);
            events.listen(mission, MISSION_START, MISSION_THREAD_EXIT);
            mission.start();
            events.waitForAny({MISSION_DOWNLOADED, MISSION_FAIL}, 40s);
        }
        failedChecks = 0;
        for (const auto& event : events.events())
            if (event.type == MISSION_CHECKING && event.actual != text::fromUtf8(md5))
                ++failedChecks;
        return events.count(MISSION_DOWNLOADED) == 1;
    }
};

TEST_F(FilesChangedBetweenRuns, EndsByteIdenticalAfterEveryChange) {
    // What a stopped run of ten ranges left: the first half of ranges 0 to 8.
    const size_t chunk = content.size() / 10;
    auto range = [&](int i, size_t length) { return content.substr(i * chunk, length); };
    auto leaveHalves = [&] {
        for (int i = 0; i < 9; ++i) writeFile(rangeFile(i), range(i, chunk / 2));
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        int failedChecks;  // only the check can catch bytes changed in place
    };
    const Case cases[] = {
        {"range file cut short", [&] { writeFile(rangeFile(0), range(0, 1000)); }, 0},
        {"range file removed", [&] { fs::remove(rangeFile(1)); }, 0},
        {"range file longer than its range",
         [&] { writeFile(rangeFile(2), range(2, chunk) + "more than the range"); }, 0},
        {"range file emptied", [&] { writeFile(rangeFile(3), ""); }, 0},
        {"range file with other bytes",
         [&] { writeFile(rangeFile(4), std::string(chunk / 2, 'x')); }, 1},
        {"part file cut short", [&] { writeFile(target(), content.substr(0, 1000)); }, 0},
        {"part file of the right size with other bytes",
         [&] { writeFile(target(), std::string(content.size(), 'x')); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 10; ++i) fs::remove(rangeFile(i));
        fs::remove(target());
        leaveHalves();
        c.change();
        int failedChecks = -1;
        ASSERT_TRUE(run(digest::md5Hex(content), failedChecks));
        EXPECT_EQ(readFile(target()), content);
        EXPECT_EQ(failedChecks, c.failedChecks);
        for (int i = 0; i < 10; ++i) EXPECT_FALSE(fs::exists(rangeFile(i))) << i;
    }
}

// The package changed on the server: the part on disk has the size of the new
// one (parts are cut at a fixed size) and a record says it was verified, but
// for the old MD5. It is checked, found wrong, and fetched again.
TEST_F(FilesChangedBetweenRuns, RecordOfAnOlderPackageDoesNotVouchForItsPart) {
    const std::string old = testsupport::patternContent(content.size(), 99);
    writeFile(target(), old);
    const std::wstring path = text::fromUtf8(target().string());
    records::currentQueueRecord()->RecordPartVerified(1, path, text::fromUtf8(digest::md5Hex(old)));
    records::replaceQueueRecord(text::fromUtf8(sandbox.path().string()), L"records");

    int failedChecks = -1;
    ASSERT_TRUE(run(digest::md5Hex(content), failedChecks));
    EXPECT_EQ(readFile(target()), content);
    EXPECT_EQ(failedChecks, 1);
}

}  // namespace
}  // namespace norv::mission
