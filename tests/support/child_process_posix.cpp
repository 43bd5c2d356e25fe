/*
 * Starts a program under test with posix_spawnp and, when asked, collects its standard output and
 * error through pipes on a reader thread. The constructor wires the descriptors, spawns, then
 * hands the pipes' reading ends to collect(), which appends under `lock` and notifies `grown`.
 * readLine(), output(), errors() and wait() read under that same lock. wait() caches the status
 * and then gives the streams time to end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <stdexcept>
#include <utility>

#include "support/eventually.h"

extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// How long a collected stream is read after the child ended, for a
// descendant of it that still writes there.
constexpr auto kStreamsAfterTheEnd = 10s;

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& added) {
    std::map<std::string, std::string> byName;
    auto put = [&](const std::string& entry) { byName[entry.substr(0, entry.find('='))] = entry; };
    for (char** entry = environ; *entry != nullptr; ++entry) put(*entry);
    for (const std::string& entry : added) put(entry);
    std::vector<std::string> merged;
    for (auto& [name, entry] : byName) merged.push_back(entry);
    return merged;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A pipe whose ends are closed with it unless taken. Its ends are not
// inherited: the child gets the writing end as one of its standard streams.
struct Pipe {
    int ends[2] = {-1, -1};
    explicit Pipe(bool wanted) {
        // O_CLOEXEC keeps both ends out of the child; dup2 onto 1 or 2 makes a copy without that
        // flag, which is how the writing end reaches it.
        if (wanted && pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // Leaves -1 behind, so the destructor no longer closes a taken end; an unwanted pipe gives -1.
    int take(int which) { return std::exchange(ends[which], -1); }
};

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
    std::vector<std::string> arguments = options.commandLine;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    // When the constructor returns, these close the parent's writing ends, so the reader sees end
    // of file once the child and anything it started have closed theirs.
    Pipe outputPipe(options.captureOutput), errorPipe(options.captureErrors);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto stream = [&](int from, int to, int flags) {
        if (from >= 0)
            posix_spawn_file_actions_adddup2(&actions, from, to);
        else
            posix_spawn_file_actions_addopen(&actions, to, "/dev/null", flags, 0);
    };
    stream(options.input, 0, O_RDONLY);
    stream(options.captureOutput ? outputPipe.ends[1] : options.output, 1, O_WRONLY);
    // Capturing wins over errorFile, and with neither, `error` or /dev/null is used.
    if (options.captureErrors || options.errorFile.empty())
        stream(options.captureErrors ? errorPipe.ends[1] : options.error, 2, O_WRONLY);
    else
        posix_spawn_file_actions_addopen(&actions, 2, options.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    // The p variant looks up a bare name such as wineserver in PATH.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + arguments.front());

    if (options.captureOutput || options.captureErrors) {
        // A stream that is not captured counts as ended from the start, so wait() and readLine()
        // never wait for it.
        outputEnded = !options.captureOutput;
        errorsEnded = !options.captureErrors;
        reader = std::thread([this, output = outputPipe.take(0), errors = errorPipe.take(0)] {
            collect(output, errors);
        });
    }
}

ChildProcess::~ChildProcess() {
    if (!status) {
        kill(pid, SIGKILL);
        int ignored = 0;
        waitpid(pid, &ignored, 0);
    }
    // collect() polls with a 50 ms limit, so it sees this flag within about that long and the join
    // does not hang on a descendant holding a pipe open.
    stopCollecting = true;
    if (reader.joinable()) reader.join();
}

void ChildProcess::signal(int number) {
    if (!status) kill(pid, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (status) return status;
    const bool ended = eventually(
        [&] {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) != pid) return false;
            signalThatEnded = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        },
        limit, 10ms);
    if (ended) {
        std::unique_lock guard(lock);
        // Waits at most kStreamsAfterTheEnd for both collected streams to end, then returns anyway
        // with whatever came.
        grown.wait_for(guard, kStreamsAfterTheEnd, [&] { return outputEnded && errorsEnded; });
    }
    return status;
}

std::string ChildProcess::output() const {
    std::lock_guard guard(lock);
    return outputText;
}

std::string ChildProcess::errors() const {
    std::lock_guard guard(lock);
    return errorText;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    size_t end = std::string::npos;
    // Only output after lineStart is searched. With "ab", a line feed and "cd", the first call
    // returns "ab" and moves lineStart to 3; the next finds no line feed and, once output ends,
    // gives nothing, so a last line without a line feed is never returned.
    grown.wait_for(guard, limit, [&] {
        end = outputText.find('\n', lineStart);
        return end != std::string::npos || outputEnded;
    });
    if (end == std::string::npos) return std::nullopt;
    std::string line = outputText.substr(lineStart, end - lineStart);
    lineStart = end + 1;
    return line;
}

// Runs on the reader thread: reads both streams as they come, so that a child
// that fills one pipe never waits for the test to read it, until both end or
// the child process is destroyed.
void ChildProcess::collect(int outputEnd, int errorEnd) {
    struct Stream {
        int descriptor;
        std::string& text;
        bool& ended;
    };
    Stream streams[] = {{outputEnd, outputText, outputEnded}, {errorEnd, errorText, errorsEnded}};
    for (;;) {
        std::vector<pollfd> watched;
        for (const Stream& stream : streams)
            if (stream.descriptor >= 0) watched.push_back({stream.descriptor, POLLIN, 0});
        if (watched.empty() || stopCollecting) break;
        // A time-out or an interrupted poll just starts a new round, which rebuilds the watched
        // set and rechecks stopCollecting.
        if (poll(watched.data(), watched.size(), 50) <= 0) continue;
        for (const pollfd& ready : watched) {
            if (ready.revents == 0) continue;
            Stream& stream = streams[ready.fd == streams[0].descriptor ? 0 : 1];
            char block[4096];
            // The read happens before the lock is taken, so readers are held up only while text is
            // appended.
            const ssize_t got = read(stream.descriptor, block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            std::lock_guard guard(lock);
            // Zero bytes at end of file, or a read error other than EINTR, takes the else branch:
            // the stream is closed and marked ended.
            if (got > 0) {
                stream.text.append(block, static_cast<size_t>(got));
            } else {
                close(stream.descriptor);
                stream.descriptor = -1;
                stream.ended = true;
            }
            grown.notify_all();
        }
    }
    for (const Stream& stream : streams)
        if (stream.descriptor >= 0) close(stream.descriptor);
}

}  // namespace testsupport
