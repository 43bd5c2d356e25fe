// A client that speaks HTTP on a bare socket, a byte at a time if asked: for
// the tests that break the server's limits as a slow or hostile client does.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace servertest {

class RawHttpClient {
  public:
    // Connects to 127.0.0.1:`port` from `source` (any address of 127.0.0.0/8);
    // connected() tells whether that worked.
    explicit RawHttpClient(int port, const std::string& source = "127.0.0.1");
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool connected() const { return socket >= 0; }
    // Sends the bytes; false when the connection refused them (closed).
    bool send(const std::string& bytes);
    // Sends `block` again and again, `times` at most, as a client that always
    // has bytes waiting does; stops early when the connection refuses bytes
    // (closed) or takes none for `stall`. The bytes that went out.
    uint64_t flood(const std::string& block, uint64_t times, std::chrono::milliseconds stall);
    // What arrives until the server closes the connection or `limit` passes.
    std::string receiveUntilClosed(std::chrono::milliseconds limit);
    // One whole answer (head and Content-Length body), waiting at most
    // `limit`; what arrived when it was not whole.
    std::string receiveAnswer(std::chrono::milliseconds limit);
    // True once the server has closed the connection (end of stream or a
    // reset), waiting at most `limit`; what arrives meanwhile is dropped.
    bool closedWithin(std::chrono::milliseconds limit);

  private:
    // Waits for bytes at most `limit`: > 0 bytes read, 0 closed, -1 nothing.
    long receiveSome(std::string& into, std::chrono::milliseconds limit);

    int socket = -1;
};

// The status of an answer's first line; 0 when there is none.
int statusOf(const std::string& answer);

}  // namespace servertest
