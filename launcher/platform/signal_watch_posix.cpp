/*
 * Turns signals into UI events through a pipe. The installed handler writes each signal's number
 * as one byte to a nonblocking pipe, and the pipe's read end is the descriptor the UI loop waits
 * on. readAvailable turns the bytes back into Signal values, which dispatchNext hands out. The
 * constructor saves each previous action, and the destructor puts them back before closing the
 * pipe.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/signal_watch.h"

namespace {

// The write end of the current watch's pipe, for the signal handler.
std::atomic<int> signalPipeWriter{-1};

// This runs in signal context, so it only writes one byte and keeps errno as the interrupted code
// left it. On a full pipe the nonblocking write fails and that byte is lost.
extern "C" void forwardSignal(int number) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = write(signalPipeWriter.load(), &byte, 1);
    errno = savedErrno;
}

int numberOf(SignalWatch::Signal signal) {
    switch (signal) {
        case SignalWatch::Signal::Interrupt:
            return SIGINT;
        case SignalWatch::Signal::Terminate:
            return SIGTERM;
        case SignalWatch::Signal::TerminalResized:
            return SIGWINCH;
    }
    return 0;
}

}  // namespace

struct SignalWatch::Installed {
    int reader = -1;
    int writer = -1;
    std::vector<std::pair<Signal, struct sigaction>> previous;
};

SignalWatch::SignalWatch(const std::vector<Signal>& signals, std::function<void(Signal)> onSignal)
    : installed(std::make_unique<Installed>()), handler(std::move(onSignal)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    }
    installed->reader = ends[0];
    installed->writer = ends[1];
    // Only one watch may hold the global write end at a time; the assert catches a second one.
    [[maybe_unused]] const int before = signalPipeWriter.exchange(installed->writer);
    assert(before == -1);

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls that a signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (Signal signal : signals) {
        struct sigaction old {};
        if (sigaction(numberOf(signal), &action, &old) != 0) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
        installed->previous.emplace_back(signal, old);
    }
}

SignalWatch::~SignalWatch() {
    for (const auto& [signal, old] : installed->previous) {
        sigaction(numberOf(signal), &old, nullptr);
    }
    signalPipeWriter.store(-1);
    close(installed->reader);
    close(installed->writer);
}

int SignalWatch::descriptor() const { return installed->reader; }

void SignalWatch::readAvailable() {
    unsigned char bytes[64];
    ssize_t got;
    // Drains the pipe until read returns 0 or -1, which the nonblocking pipe gives once it is
    // empty. Only bytes that match a watched signal's number are queued.
    while ((got = read(installed->reader, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            for (const auto& entry : installed->previous) {
                if (numberOf(entry.first) == bytes[i]) {
                    pending.push_back(entry.first);
                }
            }
        }
    }
}
