/*
 * Starts a program under test with posix_spawn, giving it this process's environment with the
 * given entries merged in. Standard input and output go to chosen descriptors or /dev/null,
 * standard error goes to a file or /dev/null, and no other descriptor is inherited. wait() polls
 * for the end every 10 ms and caches the status; the destructor kills and reaps a child never seen
 * to end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& added) {
    std::map<std::string, std::string> byName;
    // Keyed by the text before the first '=', so a later entry replaces an earlier one of the same
    // name: PATH=/bin from environ and an added PATH=/opt give PATH=/opt.
    auto put = [&](const std::string& entry) { byName[entry.substr(0, entry.find('='))] = entry; };
    for (char** entry = environ; *entry != nullptr; ++entry) put(*entry);
    for (const std::string& entry : added) put(entry);
    std::vector<std::string> merged;
    for (auto& [name, entry] : byName) merged.push_back(entry);
    return merged;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    // The pointers point into `texts`, which must stay alive and unchanged while they are used;
    // the trailing null ends argv or envp.
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    std::vector<std::string> arguments = options.commandLine;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    const std::string errorFile =
        options.errorFile.empty() ? "/dev/null" : options.errorFile.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto stream = [&](int from, int to, int flags) {
        if (from >= 0)
            posix_spawn_file_actions_adddup2(&actions, from, to);
        else
            posix_spawn_file_actions_addopen(&actions, to, "/dev/null", flags, 0);
    };
    stream(options.input, 0, O_RDONLY);
    stream(options.output, 1, O_WRONLY);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Actions run in order, so descriptors dup2'd onto 0 and 1 are already in place before
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments.front());
}

ChildProcess::~ChildProcess() {
    if (status) return;
    // Only an unreaped child is killed, and the blocking waitpid reaps it so no zombie is left.
    kill(pid, SIGKILL);
    int ignored = 0;
    waitpid(pid, &ignored, 0);
}

void ChildProcess::signal(int number) {
    if (!status) kill(pid, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status) {
        int raw = 0;
        const pid_t ended = waitpid(pid, &raw, WNOHANG);
        if (ended == pid) {
            // A child killed by signal 9 gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

}  // namespace testsupport
