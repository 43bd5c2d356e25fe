#include "program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "support/sandbox.h"

namespace {

constexpr char kOutputFile[] = "program.output";

bool sameVariable(std::string_view a, std::string_view b) {
    return a.substr(0, a.find('=')) == b.substr(0, b.find('='));
}

// The test's environment with KESTROW_UI=lines and the run's settings over
// it, prepared before the fork: the child of a threaded process may only make
// system calls until it executes.
std::vector<std::string> programEnvironment(const std::vector<std::string>& settings) {
    std::vector<std::string> variables{"KESTROW_UI=lines"};
    variables.insert(variables.end(), settings.begin(), settings.end());
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const auto overridden = [&](const std::string& set) {
            return sameVariable(set, *variable);
        };
        if (std::ranges::none_of(variables, overridden)) variables.emplace_back(*variable);
    }
    return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramEnd runProgram(const std::filesystem::path& folder, const ProgramRun& run) {
    const std::filesystem::path outputFile = folder / kOutputFile;
    std::vector<std::string> commandLine{run.program.string()};
    commandLine.insert(commandLine.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> environment = programEnvironment(run.environment);
    std::vector<char*> argv = pointersTo(commandLine);
    std::vector<char*> envp = pointersTo(environment);
    const std::string folderText = folder.string();
    const std::string outputText = outputFile.string();
    int inputPipe[2] = {-1, -1};
    if (!run.segvOnceShown.empty() && pipe2(inputPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {};
    }

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        const int input = inputPipe[0] >= 0 ? inputPipe[0] : open("/dev/null", O_RDONLY);
        const int output = open(outputText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || chdir(folderText.c_str()) != 0 || input < 0 ||
            output < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (inputPipe[0] >= 0) close(inputPipe[0]);
    ProgramEnd end;
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << run.program;
        if (inputPipe[1] >= 0) close(inputPipe[1]);
        return end;
    }
    bool signalled = run.segvOnceShown.empty();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - started > run.limit) {
            ADD_FAILURE() << run.program.filename() << " did not end within " << run.limit.count()
                          << " s";
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        if (!signalled &&
            testsupport::readFile(outputFile).find(run.segvOnceShown) != std::string::npos) {
            kill(child, SIGSEGV);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (inputPipe[1] >= 0) close(inputPipe[1]);
    end.took = std::chrono::steady_clock::now() - started;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    end.output = testsupport::readFile(outputFile);
    std::filesystem::remove(outputFile);
    return end;
}
