#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "system/process_launch.h"

extern char** environ;

namespace {

// argv for exec: pointers into `commandLine`, which must outlive it.
std::vector<char*> argumentVector(const std::vector<std::string>& commandLine) {
    std::vector<char*> argv;
    for (const std::string& argument : commandLine) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

pid_t waitFor(pid_t child, int* status) {
    pid_t result;
    while ((result = waitpid(child, status, 0)) < 0 && errno == EINTR) {
    }
    return result;
}

}  // namespace

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty or relative entry names the current folder, where anyone
        // who can write it could plant the program.
        if (!folder.starts_with('/')) continue;
        const std::string candidate = folder + "/" + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool startDetached(const std::vector<std::string>& commandLine, int program) {
    const Descriptor opened{program};
    // Everything the children need is made before fork: after it, a child of a
    // threaded process may only make async-signal-safe calls.
    std::vector<char*> argv = argumentVector(commandLine);
    Descriptor devNull{open("/dev/null", O_RDWR | O_CLOEXEC)};
    int ends[2];
    if (devNull.fd < 0 || pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    Descriptor errorReader{ends[0]};
    Descriptor errorWriter{ends[1]};

    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // The middle process exists only to leave the program without a parent
        // here: it exits at once and the program is adopted by init.
        setsid();
        const pid_t program = fork();
        if (program < 0) {
            const int error = errno;
            [[maybe_unused]] ssize_t written = write(errorWriter.fd, &error, sizeof error);
            _exit(1);
        }
        if (program > 0) {
            _exit(0);
        }
        dup2(devNull.fd, STDIN_FILENO);
        dup2(devNull.fd, STDOUT_FILENO);
        dup2(devNull.fd, STDERR_FILENO);
        if (opened.fd >= 0) {
            // fexecve runs a script as "/dev/fd/<n>", which its interpreter
            // opens: the descriptor must survive the exec.
            fcntl(opened.fd, F_SETFD, 0);
            fexecve(opened.fd, argv.data(), environ);
        } else {
            execv(argv[0], argv.data());
        }
        const int error = errno;
        [[maybe_unused]] ssize_t written = write(errorWriter.fd, &error, sizeof error);
        _exit(127);
    }
    close(errorWriter.fd);
    errorWriter.fd = -1;
    int status = 0;
    waitFor(child, &status);
    // The pipe closes without a word when exec succeeded; a failure writes errno.
    int error = 0;
    ssize_t got;
    while ((got = read(errorReader.fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return got == 0;
}

std::optional<int> runAndWait(const std::vector<std::string>& commandLine) {
    std::vector<char*> argv = argumentVector(commandLine);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return std::nullopt;
    }
    int status = 0;
    if (waitFor(child, &status) < 0 || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}
