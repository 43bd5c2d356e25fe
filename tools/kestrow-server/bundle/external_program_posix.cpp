/*
 * Runs a tool as a child process and collects what it writes. Standard output and standard error
 * each go to an unlinked temporary file, and standard input reads /dev/null. runProgram spawns the
 * tool with posix_spawnp, waits for it to exit, and on failure reports the end of its standard
 * error; otherwise it reads back the whole standard output. With files instead of pipes, the
 * parent need not read while the child runs.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bundle/external_program.h"
#include "command/command_error.h"

extern char** environ;

namespace kestrow::server {

namespace fs = std::filesystem;

namespace {

// Standard error longer than this is cut to its last 2000 characters, with "..." before them.
constexpr size_t kErrorTail = 2000;

// A temporary file that takes a child's stream; removed with the object.
class StreamFile {
  public:
    StreamFile() {
        std::string name = (fs::temp_directory_path() / "kestrow-bundle-XXXXXX").string();
        // mkstemp fills in the XXXXXX in place, which is why name is a writable copy.
        descriptor = ::mkstemp(name.data());
        if (descriptor < 0)
            throw CommandError(std::string("cannot run a tool: ") + std::strerror(errno));
        ::unlink(name.c_str());  // read back through the descriptor
    }
    ~StreamFile() { ::close(descriptor); }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    int descriptor = -1;
    // Rewinds first, because the child's writes through the duplicated descriptor moved the shared
    // offset to the end.
    std::string text() const {
        std::string content;
        char block[65536];
        ::lseek(descriptor, 0, SEEK_SET);
        for (ssize_t got; (got = ::read(descriptor, block, sizeof block)) > 0;)
            content.append(block, static_cast<size_t>(got));
        return content;
    }
};

}  // namespace

std::string runProgram(const std::vector<std::string>& commandLine, const fs::path& folder) {
    const StreamFile output, errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.descriptor, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.descriptor, STDERR_FILENO);
    // The child changes folder; the parent's stays as it was.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& word : commandLine) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns an error number instead of setting errno, which is why strerror takes
    // started below.
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    const std::string& name = commandLine.front();
    if (started != 0) throw CommandError("cannot run " + name + ": " + std::strerror(started));
    int status = 0;
    // Waits again when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal fails as well as one that exits with a nonzero code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string said = errors.text();
        if (said.size() > kErrorTail) said = "..." + said.substr(said.size() - kErrorTail);
        while (!said.empty() && said.back() == '\n') said.pop_back();
        throw CommandError(name + " failed" + (said.empty() ? std::string() : ": " + said));
    }
    return output.text();
}

}  // namespace kestrow::server
