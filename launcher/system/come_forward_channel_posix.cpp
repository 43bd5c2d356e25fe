#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "system/come_forward_channel.h"

namespace {

constexpr char kAnswer = '!';
constexpr int kAnswerWaitMilliseconds = 2000;

// An abstract socket address: a NUL, then the name (no terminator).
socklen_t addressOf(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// FNV-1a: a stable digest of the two paths, the same in every build.
uint64_t digest(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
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
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(downloadFolder, error);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(digest(
                      programFolder.string() + '\0' + (error ? downloadFolder : folder).string())));
    return "kestrow-" + std::to_string(getuid()) + "-" + hex;
}

ComeForwardListener::ComeForwardListener(UiThread& uiThread, const std::string& name,
                                         std::function<void()> action)
    : ui(uiThread), comeForward(std::move(action)) {
    socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    if (socket >= 0 && (bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                        listen(socket, 4) != 0)) {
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
        if (sameUser(connection)) {
            ++requests;
            [[maybe_unused]] ssize_t sent = send(connection, &kAnswer, 1, MSG_NOSIGNAL);
        }
        close(connection);
    }
}

bool ComeForwardListener::dispatchNext() {
    if (requests == 0) return false;
    --requests;
    comeForward();
    return true;
}

bool AskToComeForward(const std::string& name) {
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return false;
    sockaddr_un address;
    const socklen_t length = addressOf(name, address);
    bool answered = false;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        pollfd readable{connection, POLLIN, 0};
        char answer = 0;
        answered = poll(&readable, 1, kAnswerWaitMilliseconds) == 1 &&
                   recv(connection, &answer, 1, 0) == 1 && answer == kAnswer;
    }
    close(connection);
    return answered;
}
