#include <windows.h>

#include <atomic>
#include <csignal>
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
#include "platform/utf8_text.h"
#include "system/windows_command_line.h"

namespace {

// The exception that abort() and std::terminate become, so that they reach
// the unhandled-exception filter as faults do ("KSa" in the customer range).
constexpr DWORD kAbortException = 0xE04B5361;
// Room for the filter on the calling thread once its stack has overflowed.
constexpr ULONG kStackGuarantee = 64 * 1024;

// The dump's path and the reporter's command line, ready for the filter,
// which may build neither.
struct ReporterLaunch {
    std::string dumpFile;
    std::wstring program;
    // CreateProcessW may write into the command line it is given.
    std::vector<wchar_t> commandLine;
};

std::atomic<ReporterLaunch*> reporterLaunch{nullptr};
std::atomic<bool> installed{false};
// The thread whose crash is being reported; 0 before the first crash.
std::atomic<DWORD> reportingThread{0};

// A line about the exception that sent a thread to std::terminate, written by
// the first such thread before it aborts.
char terminateReason[512];
std::atomic<DWORD> terminatedThread{0};

std::wstring runningProgram() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) return {};
        if (length < program.size()) {
            program.resize(length);
            return program;
        }
        program.resize(program.size() * 2);
    }
}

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
        terminatedThread.store(GetCurrentThreadId());
    std::abort();  // reported through onAbort
}

// abort() raises SIGABRT and then ends the process with status 3, which no
// filter sees; the handler turns it into an exception that the filter does.
void onAbort(int) { RaiseException(kAbortException, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

// The filter and what it calls: nothing that allocates, the heap may be what
// broke.

void runReporter(ReporterLaunch& launch) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(launch.program.c_str(), launch.commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started))
        return;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    const DWORD thread = GetCurrentThreadId();
    DWORD nobody = 0;
    if (!reportingThread.compare_exchange_strong(nobody, thread)) {
        // Another thread is reporting its crash and will end the process.
        for (;;) Sleep(INFINITE);
    }
    ReporterLaunch* launch = reporterLaunch.load(std::memory_order_acquire);
    WriteCrashDump(launch->dumpFile.c_str(), *info,
                   terminatedThread.load() == thread ? terminateReason : nullptr);
    runReporter(*launch);
    // The process ends with the exception's code as its exit status, so that
    // whoever waits for it sees a crash.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void PublishCrashReportSettings(const LauncherSettings& settings) {
    auto launch = std::make_unique<ReporterLaunch>();
    launch->dumpFile = CrashDumpPath();
    launch->program = runningProgram();
    std::vector<std::wstring> arguments{launch->program};
    for (const std::string& argument : CrashReporterCommandLine(
             {launch->dumpFile, settings.pid, settings.entry, settings.language}))
        arguments.push_back(wideFromUtf8(argument));
    const std::wstring line = JoinWindowsCommandLine(arguments);
    launch->commandLine.assign(line.begin(), line.end());
    launch->commandLine.push_back(L'\0');
    publishLaunch(std::move(launch));
}

void InstallCrashHandlers() {
    if (installed.exchange(true)) return;
    PrepareCrashDump();
    if (reporterLaunch.load() == nullptr) PublishCrashReportSettings(LauncherSettings{});
    // The report replaces the system's own error box.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    ULONG guarantee = kStackGuarantee;
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(onUnhandledException);
    std::signal(SIGABRT, onAbort);
    std::set_terminate(onTerminate);
}
