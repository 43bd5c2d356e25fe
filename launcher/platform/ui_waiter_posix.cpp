#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/ui_waiter.h"

UiWaiter::UiWaiter() {
    int ends[2];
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
    std::vector<pollfd> polled;
    polled.push_back({wakeReader, POLLIN, 0});
    for (int fd : descriptors) {
        // poll ignores negative descriptors, which keeps indexes aligned.
        polled.push_back({fd, POLLIN, 0});
    }
    while (poll(polled.data(), polled.size(), -1) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "UI thread wait");
        }
    }
    if (polled[0].revents != 0) {
        char drain[64];
        while (read(wakeReader, drain, sizeof drain) > 0) {
        }
    }
    std::vector<bool> ready;
    for (size_t i = 1; i < polled.size(); ++i) {
        ready.push_back(polled[i].fd >= 0 && polled[i].revents != 0);
    }
    return ready;
}
