#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crash/crash_dump.h"
#include "crash/crash_dump_place.h"
#include "crash/crash_handlers.h"
#include "crash/crash_reporter_arguments.h"
#include "crash/terminate_cause.h"

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The running program's own file, even when it was replaced on disk since.
constexpr char kThisProgram[] = "/proc/self/exe";
constexpr size_t kAlternateStackBytes = 256 * 1024;

// The dump's path and the reporter's command line, ready for the handler,
// which may build neither.
struct ReporterLaunch {
    std::string dumpFile;
    std::vector<std::string> arguments;
    std::vector<char*> argv;  // into `arguments`, ended by nullptr
};

std::atomic<const ReporterLaunch*> reporterLaunch{nullptr};
std::atomic<bool> installed{false};
// The thread whose crash is being reported; 0 before the first crash.
std::atomic<pid_t> reportingThread{0};

// Set before any other thread starts, read-only afterwards.
termios startTerminal{};
bool haveStartTerminal = false;

// A line about the exception that sent a thread to std::terminate, written by
// the first such thread before it aborts.
char terminateReason[512];
std::atomic<pid_t> terminatedThread{0};

void publishLaunch(std::unique_ptr<ReporterLaunch> launch) {
    // Launches are never freed: a crash on another thread may be using the
    // previous one right now. The list lives on past static destruction so
    // that a crash at exit still finds its launch.
    static std::mutex lock;
    static auto* const kept = new std::vector<std::unique_ptr<ReporterLaunch>>;
    const std::lock_guard<std::mutex> guard(lock);
    reporterLaunch.store(launch.get(), std::memory_order_release);
    kept->push_back(std::move(launch));
}

[[noreturn]] void onTerminate() {
    if (DescribeTerminateCause(terminateReason, sizeof terminateReason))
        terminatedThread.store(gettid());
    std::abort();  // reported by the SIGABRT handler
}

// The signal handler and what it calls: async-signal-safe only.

void restoreStartTerminal() {
    // The terminal front-end left the terminal in its own modes; the reporter
    // and the shell after it need the ones the program found.
    if (haveStartTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &startTerminal);
}

void runReporter() {
    const ReporterLaunch* launch = reporterLaunch.load(std::memory_order_acquire);
    // _Fork, unlike fork, runs no fork handlers and takes no locks.
    const pid_t child = _Fork();
    if (child == 0) {
        sigset_t nothing;
        sigemptyset(&nothing);
        sigprocmask(SIG_SETMASK, &nothing, nullptr);  // the handler's mask would be inherited
        execve(kThisProgram, launch->argv.data(), environ);
        _exit(127);
    }
    if (child < 0) return;
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void endBySignal(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // pending while the handler blocks it
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);  // not reached: the default action ends the process
}

void onCrashSignal(int signal, siginfo_t* info, void*) {
    const pid_t thread = gettid();
    pid_t nobody = 0;
    if (!reportingThread.compare_exchange_strong(nobody, thread)) {
        // Another thread is reporting its crash and will end the process.
        // Every signal is blocked here, so this sleeps until then. (A fault
        // of the reporting thread inside this handler never gets here: with
        // the signal blocked, the system ends the process at once.)
        for (;;) pause();
    }
    const ReporterLaunch* launch = reporterLaunch.load(std::memory_order_acquire);
    WriteCrashDump(launch->dumpFile.c_str(), *info,
                   terminatedThread.load() == thread ? terminateReason : nullptr);
    restoreStartTerminal();
    runReporter();
    endBySignal(signal);
}

void giveThisThreadAnAlternateStack() {
    const long systemMinimum = sysconf(_SC_MINSIGSTKSZ);
    const size_t size =
        std::max(kAlternateStackBytes, systemMinimum > 0 ? 4 * size_t(systemMinimum) : 0);
    void* memory =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;  // a stack overflow then ends without a report
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    sigaltstack(&stack, nullptr);
}

}  // namespace

void PublishCrashReportSettings(const LauncherSettings& settings) {
    auto launch = std::make_unique<ReporterLaunch>();
    launch->dumpFile = CrashDumpPath();
    launch->arguments.push_back(kThisProgram);
    for (std::string& argument : CrashReporterCommandLine(
             {launch->dumpFile, settings.pid, settings.entry, settings.language})) {
        launch->arguments.push_back(std::move(argument));
    }
    for (std::string& argument : launch->arguments) launch->argv.push_back(argument.data());
    launch->argv.push_back(nullptr);
    publishLaunch(std::move(launch));
}

void InstallCrashHandlers() {
    if (installed.exchange(true)) return;
    PrepareCrashDump();
    if (reporterLaunch.load() == nullptr) PublishCrashReportSettings(LauncherSettings{});
    haveStartTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &startTerminal) == 0;
    giveThisThreadAnAlternateStack();

    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
    std::set_terminate(onTerminate);
}
