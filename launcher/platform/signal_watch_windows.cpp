#include <windows.h>

#include <atomic>
#include <cassert>
#include <mutex>
#include <system_error>

#include "platform/signal_watch.h"
#include "platform/wait_handle.h"

// The console's control events stand for the signals: Ctrl+C and Ctrl+Break
// interrupt; closing the console window, logging off and shutting down
// terminate. A terminal that resizes sends nothing here (the terminal
// front-end is not built for Windows).
struct SignalWatch::Installed {
    HANDLE arrived = nullptr;  // manual reset, set while `waiting` holds a signal
    // Set when the watch ends: a close event's handler returns then, and the
    // system ends the process (or sooner, after its own time limit).
    HANDLE released = nullptr;
    std::vector<Signal> watched;
    std::atomic<unsigned> waiting{0};  // one bit per Signal

    ~Installed() {
        if (arrived != nullptr) CloseHandle(arrived);
        if (released != nullptr) CloseHandle(released);
    }
};

namespace {

// The current watch, for the handler, which the system runs on a thread of
// its own; a handler that runs while the watch ends keeps its copy alive.
std::mutex currentLock;
std::shared_ptr<SignalWatch::Installed> current;

unsigned bitOf(SignalWatch::Signal signal) { return 1u << static_cast<unsigned>(signal); }

BOOL WINAPI forwardControlEvent(DWORD type) {
    const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    const SignalWatch::Signal signal =
        interrupt ? SignalWatch::Signal::Interrupt : SignalWatch::Signal::Terminate;
    std::shared_ptr<SignalWatch::Installed> watch;
    {
        const std::lock_guard guard(currentLock);
        watch = current;
    }
    if (!watch) return FALSE;
    bool wanted = false;
    for (SignalWatch::Signal s : watch->watched) wanted = wanted || s == signal;
    if (!wanted) return FALSE;
    watch->waiting.fetch_or(bitOf(signal));
    SetEvent(watch->arrived);
    // The process ends as soon as a close, log-off or shutdown handler
    // returns: the launcher gets until its window has closed.
    if (!interrupt) WaitForSingleObject(watch->released, INFINITE);
    return TRUE;
}

}  // namespace

SignalWatch::SignalWatch(const std::vector<Signal>& signals, std::function<void(Signal)> onSignal)
    : handler(std::move(onSignal)) {
    auto watch = std::make_shared<Installed>();
    watch->watched = signals;
    watch->arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watch->released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch->arrived == nullptr || watch->released == nullptr) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "signal event");
    }
    {
        const std::lock_guard guard(currentLock);
        assert(!current);
        current = watch;
    }
    if (!SetConsoleCtrlHandler(forwardControlEvent, TRUE)) {
        const std::lock_guard guard(currentLock);
        current.reset();
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "SetConsoleCtrlHandler");
    }
    installed = std::move(watch);
}

SignalWatch::~SignalWatch() {
    SetConsoleCtrlHandler(forwardControlEvent, FALSE);
    {
        const std::lock_guard guard(currentLock);
        current.reset();
    }
    SetEvent(installed->released);
}

int SignalWatch::descriptor() const { return descriptorOf(installed->arrived); }

void SignalWatch::readAvailable() {
    ResetEvent(installed->arrived);
    const unsigned arrived = installed->waiting.exchange(0);
    for (Signal signal : installed->watched) {
        if (arrived & bitOf(signal)) pending.push_back(signal);
    }
}
