#include "raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace servertest {

RawHttpClient::RawHttpClient(int port, const std::string& source) {
    // SOCK_CLOEXEC keeps the socket out of child processes the tests start.
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(socket);
        // -1 marks a client that never connected, and the destructor then skips close.
        socket = -1;
    }
}

RawHttpClient::~RawHttpClient() {
    if (socket >= 0) ::close(socket);
}

bool RawHttpClient::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // Interrupted sends are retried; any other error or a zero return gives false.
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

// Returns the bytes actually accepted, so a test can see how far the server let data through;
// stops early when the socket stays unwritable for stall or a send fails.
uint64_t RawHttpClient::flood(const std::string& block, uint64_t times,
                              std::chrono::milliseconds stall) {
    uint64_t sent = 0;
    for (uint64_t i = 0; i < times; ++i) {
        size_t done = 0;
        while (done < block.size()) {
            pollfd ready{socket, POLLOUT, 0};
            // poll returning 0 means the peer read nothing for the whole stall.
            if (::poll(&ready, 1, static_cast<int>(stall.count())) <= 0) return sent;
            const ssize_t got = ::send(socket, block.data() + done, block.size() - done,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return sent;
            done += static_cast<size_t>(got);
            sent += static_cast<uint64_t>(got);
        }
    }
    return sent;
}

long RawHttpClient::receiveSome(std::string& into, std::chrono::milliseconds limit) {
    pollfd ready{socket, POLLIN, 0};
    const int waited = ::poll(&ready, 1, static_cast<int>(limit.count()));
    // -1 means nothing arrived within limit or poll failed, 0 means the peer closed or reset, and
    // a positive value is the count appended.
    if (waited <= 0) return -1;
    char block[16384];
    const ssize_t got = ::recv(socket, block, sizeof block, 0);
    if (got <= 0) return 0;  // closed, or reset
    into.append(block, static_cast<size_t>(got));
    return got;
}

std::string RawHttpClient::receiveUntilClosed(std::chrono::milliseconds limit) {
    std::string received;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Timeouts (-1) keep looping until the deadline; only a close ends early.
        if (receiveSome(received, left) == 0) break;
    }
    return received;
}

std::string RawHttpClient::receiveAnswer(std::chrono::milliseconds limit) {
    std::string received;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const size_t head = received.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t length = received.find("Content-Length: ");
            // Body length comes from Content-Length in the head, 0 when absent; 16 is the length
            // of "Content-Length: ". E.g. a head ending at 100 with length 5 needs 100 + 4 + 5 =
            // 109 bytes.
            const size_t body = length != std::string::npos && length < head
                                    ? std::strtoull(received.c_str() + length + 16, nullptr, 10)
                                    : 0;
            if (received.size() >= head + 4 + body) return received;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (receiveSome(received, left) == 0) break;
    }
    return received;
}

bool RawHttpClient::closedWithin(std::chrono::milliseconds limit) {
    std::string dropped;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Data read here is discarded; only a close (0) counts.
        if (receiveSome(dropped, left) == 0) return true;
        dropped.clear();
    }
    return false;
}

int statusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.")) return 0;
    // Skips the 9 characters of "HTTP/1.x ", so "HTTP/1.1 503 ..." gives 503; an answer without
    // that start gives 0.
    return std::atoi(answer.c_str() + 9);
}

}  // namespace servertest
