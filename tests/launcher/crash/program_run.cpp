/*
 * Starts the program as a child in the given folder with core files forbidden and its standard
 * output and errors sent to files there, then polls it every 10 ms until it ends or its time limit
 * passes. When segvOnceShown is set, standard input is a pipe kept open and the output file is
 * reread on each poll; once the text appears, the child is sent SIGSEGV once. The signal and exit
 * code are worked out from the child's status, and both capture files are read and then removed.
 */
#include "program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "support/child_process.h"
#include "testkit/sandbox.h"

namespace {

constexpr char kOutputFile[] = "program.output";
constexpr char kErrorFile[] = "program.errors";

// The programs crash on purpose; no core file may be left behind. The limit
// is inherited by every child started afterwards.
void forbidCoreFiles() {
    rlimit limit{};
    // The current limits are read first so that only the soft limit changes and the hard limit
    // stays as it was.
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_CORE, &limit) != 0) ADD_FAILURE() << "cannot forbid core files";
}

// A descriptor that is closed with its owner.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

ProgramEnd runProgram(const std::filesystem::path& folder, const ProgramRun& run) {
    forbidCoreFiles();
    const std::filesystem::path outputFile = folder / kOutputFile;
    // Truncated, so output left from an earlier run cannot match segvOnceShown too early.
    Descriptor output{open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    Descriptor input[2];
    int inputPipe[2] = {-1, -1};
    if (!run.segvOnceShown.empty()) {
        if (pipe2(inputPipe, O_CLOEXEC) != 0) ADD_FAILURE() << "cannot make a pipe";
        // The parent keeps the write end open until it returns, so the child reading its standard
        // input waits instead of seeing end of file.
        input[0].fd = inputPipe[0];
        input[1].fd = inputPipe[1];
    }
    std::vector<std::string> commandLine{run.program.string()};
    commandLine.insert(commandLine.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> environment{"KESTROW_UI=lines"};
    environment.insert(environment.end(), run.environment.begin(), run.environment.end());

    const auto started = std::chrono::steady_clock::now();
    testsupport::ChildProcess child(
        {commandLine, environment, input[0].fd, output.fd, folder / kErrorFile, folder});
    // Starts true when there is no text to wait for, so the output file is never polled.
    bool signalled = run.segvOnceShown.empty();
    std::optional<int> status;
    while (!(status = child.wait(std::chrono::milliseconds(10)))) {
        if (std::chrono::steady_clock::now() - started > run.limit) {
            ADD_FAILURE() << run.program.filename() << " did not end within " << run.limit.count()
                          << " s";
            // Leaves status empty, so the result has signal 0 and exit code -1.
            break;
        }
        if (!signalled &&
            testsupport::readFile(outputFile).find(run.segvOnceShown) != std::string::npos) {
            child.signal(SIGSEGV);
            signalled = true;
        }
    }
    ProgramEnd end;
    end.took = std::chrono::steady_clock::now() - started;
    // The child's status is 128 + the signal that ended it.
    end.signal = status && *status > 128 ? *status - 128 : 0;
    // For example, status 139 gives signal 11, and status 1 gives exit code 1.
    end.exitCode = status && *status <= 128 ? *status : -1;
    end.output = testsupport::readFile(outputFile);
    end.errors = testsupport::readFile(folder / kErrorFile);
    std::filesystem::remove(outputFile);
    std::filesystem::remove(folder / kErrorFile);
    return end;
}
