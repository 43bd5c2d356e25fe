/*
 * Starts the crash program with fork and execve and polls until it ends. The argument and
 * environment arrays and the folder and output paths are all built before the fork, so the child
 * only makes system calls. The child turns off core files, changes into the folder, reads from
 * /dev/null and writes standard output to a file, which the parent reads back and deletes once the
 * child has ended.
 */
#include "crash_program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/sandbox.h"

namespace {

constexpr char kOutputFile[] = "crash_program.output";

// environ plus KESTROW_UI=lines, prepared before the fork: the child of a
// threaded process may only make system calls until it executes.
std::vector<std::string> programEnvironment() {
    // KESTROW_UI=lines goes first and any inherited KESTROW_UI entry is skipped, so the child sees
    // exactly one value.
    std::vector<std::string> variables{"KESTROW_UI=lines"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).starts_with("KESTROW_UI=")) continue;
        variables.emplace_back(*variable);
    }
    return variables;
}

// The pointers point into the strings' buffers, so `texts` must stay alive and unchanged until
// execve; the trailing null ends the array as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

CrashProgramEnd runCrashProgram(const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments,
                                std::chrono::seconds limit) {
    const std::filesystem::path outputFile = folder / kOutputFile;
    std::vector<std::string> commandLine{CRASH_PROGRAM};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = programEnvironment();
    std::vector<char*> argv = pointersTo(commandLine);
    std::vector<char*> envp = pointersTo(environment);
    const std::string folderText = folder.string();
    const std::string outputText = outputFile.string();

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        const int input = open("/dev/null", O_RDONLY);
        const int output = open(outputText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed setup step exits with 126 and a failed execve with 127, so neither can be
        // mistaken for a crash signal.
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || chdir(folderText.c_str()) != 0 || input < 0 ||
            output < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    CrashProgramEnd end;
    if (child < 0) {
        ADD_FAILURE() << "cannot start the crash program";
        return end;
    }
    int status = 0;
    // Polls every 10 ms rather than blocking, so the limit can be enforced; on timeout the child
    // is killed and then reaped, which records SIGKILL as its signal.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - started > limit) {
            ADD_FAILURE() << "the crash program did not end within " << limit.count() << " s";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end.took = std::chrono::steady_clock::now() - started;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    end.output = testsupport::readFile(outputFile);
    std::filesystem::remove(outputFile);
    return end;
}
