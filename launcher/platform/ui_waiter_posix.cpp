/*
 * Implements UiWaiter with a self-pipe: wake() writes a byte, and every wait watches the pipe's
 * read end at index 0 ahead of the caller's descriptors, then drains it and reports only the
 * others.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/ui_waiter.h"

UiWaiter::UiWaiter() {
    int ends[2];
    // Non-blocking ends keep wake() from stalling on a full pipe and let the drain loop stop once
    // the pipe is empty.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "UI thread wake-up pipe");
    }
    wakeReader = ends[0];
    wakeWriter = ends[1];
}

UiWaiter::~UiWaiter() {
    close(wakeReader);
    close(wakeWriter);
}

void UiWaiter::wake() {
    // A full pipe already guarantees a wake-up, so a failed write loses nothing.
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wakeWriter, &byte, 1);
}

std::vector<bool> UiWaiter::wait(const std::vector<int>& descriptors) {
    std::vector<WatchedDescriptor> watched;
    watched.push_back({wakeReader});
    for (int fd : descriptors) {
        watched.push_back({fd});
    }
    if (external != nullptr) {
        external->block(watched);
    } else {
        poll(watched);
    }
    // Draining every byte lets the next wait block again instead of returning at once.
    if (watched[0].ready) {
        char drain[64];
        while (read(wakeReader, drain, sizeof drain) > 0) {
        }
    }
    std::vector<bool> ready;
    for (size_t i = 1; i < watched.size(); ++i) {
        ready.push_back(watched[i].fd >= 0 && watched[i].ready);
    }
    return ready;
}

void UiWaiter::poll(std::vector<WatchedDescriptor>& watched) {
    std::vector<pollfd> polled;
    for (const WatchedDescriptor& entry : watched) {
        // poll ignores negative descriptors, which keeps indexes aligned.
        polled.push_back({entry.fd, POLLIN, 0});
    }
    // A signal interrupting poll just restarts the wait; other errors are fatal.
    while (::poll(polled.data(), polled.size(), -1) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "UI thread wait");
        }
    }
    for (size_t i = 0; i < watched.size(); ++i) {
        // Any revents counts, so a hang-up or error is reported as ready too.
        watched[i].ready = polled[i].revents != 0;
    }
}
