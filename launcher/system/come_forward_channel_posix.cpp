#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "system/come_forward_channel.h"

namespace {

constexpr char kAnswer = '!';
// The whole ask, from the first connect to the answer: a first launcher too
// busy to accept is given up on, never waited for.
constexpr auto kAskLimit = std::chrono::milliseconds(2000);
// How often a start tries again to queue its connection at a first launcher
// whose queue is full.
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
// Starts that may wait for a busy first launcher's loop at the same time.
constexpr int kWaitingStarts = 64;

// An abstract socket address: a NUL, then the name (no terminator).
socklen_t addressOf(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// A start that has given up has closed its end: its connection reads as
// ended at once.
bool stillAsking(int connection) {
    char byte = 0;
    return recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool sameUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == getuid();
}

}  // namespace

std::string ComeForwardName(const std::filesystem::path& programFolder,
                            const std::filesystem::path& downloadFolder) {
    return "kestrow-" + std::to_string(getuid()) + "-" +
           ComeForwardFolderKey(programFolder, downloadFolder);
}

ComeForwardListener::ComeForwardListener(UiThread& uiThread, const std::string& name,
                                         std::function<void()> action)
    : ui(uiThread), comeForward(std::move(action)) {
    socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    if (socket >= 0 && (bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                        listen(socket, kWaitingStarts) != 0)) {
        close(socket);
        socket = -1;
    }
    if (socket >= 0) ui.addEventSource(this);
}

ComeForwardListener::~ComeForwardListener() {
    if (socket >= 0) {
        ui.removeEventSource(this);
        close(socket);
    }
}

void ComeForwardListener::readAvailable() {
    int connection;
    while ((connection = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        // Only a start still waiting for its answer counts: one that gave up
        // while this launcher was busy has told its user nothing came.
        if (sameUser(connection) && stillAsking(connection) &&
            send(connection, &kAnswer, 1, MSG_NOSIGNAL) == 1)
            ++requests;
        close(connection);
    }
}

bool AskToComeForward(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kAskLimit;
    const auto left = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    // Not blocking: a connect to a first launcher whose queue of waiting
    // starts is full would otherwise wait until its loop accepts, for ever
    // if it never does.
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connection < 0) return false;
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    bool connected = false;
    while (!(connected = connect(connection, reinterpret_cast<sockaddr*>(&address), length) == 0) &&
           errno == EAGAIN && left() > kConnectRetry)
        std::this_thread::sleep_for(kConnectRetry);
    bool answered = false;
    if (connected) {
        pollfd readable{connection, POLLIN, 0};
        poll(&readable, 1, static_cast<int>(std::max<int64_t>(left().count(), 0)));
        // Read also when the wait ran out: an answer that came just then
        // was counted by the first launcher.
        char answer = 0;
        answered = recv(connection, &answer, 1, 0) == 1 && answer == kAnswer;
    }
    close(connection);
    return answered;
}
