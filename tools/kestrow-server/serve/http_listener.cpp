/*
 * Accepts TCP connections on one acceptor and turns each one either into an HttpConnection or into
 * a fixed 503 answer written straight to the socket. listen binds before the loop runs, and start
 * sets the cap and begins a chain of accepts in which each completion starts the next. Connections
 * report back through opened, waiting, busy, closing and closed, and these keep the sets that the
 * cap and eviction rely on. The per-address count taken in take is given back in closed. stop
 * closes the acceptor, asks every open connection to stop and calls the end callback once the set
 * is empty.
 */
#include "serve/http_listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "command/command_error.h"
#include "serve/client_address.h"
#include "serve/http_connection.h"
#include "serve/package_reply.h"

namespace kestrow::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Accepting fails while the process is out of descriptors; it is tried
// again after this pause, so that the loop does not spin.
constexpr std::chrono::milliseconds kAcceptPause{100};

// Builds a whole HTTP/1.1 answer as raw bytes, with Content-Length taken from the text, so that
// refuse can write it without a connection object or a parser.
std::string unavailable(const std::string& text) {
    return "HTTP/1.1 503 Service Unavailable\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Retry-After: 10\r\n"
           "Connection: close\r\n"
           "Content-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

// Built once, at static initialisation, and written unchanged to every socket refused for the same
// reason.
const std::string kTooManyFromTheAddress = unavailable("too many connections from your address\n");
const std::string kTooManyConnections = unavailable("too many connections: the server is busy\n");

}  // namespace

HttpListener::HttpListener(asio::io_context& loop, ExchangeHandler& handler,
                           const ConnectionLimits& limits)
    : loop(loop),
      exchangeHandler(handler),
      connectionLimits(limits),
      acceptor(loop),
      acceptPause(loop),
      perAddress(limits.connectionsPerAddress, limits.crashReportsPerMinute) {}

HttpListener::~HttpListener() = default;

// urlHost brackets an IPv6 literal, so address "::1" with port 8080 appears as "[::1]:8080" in the
// error text.
void HttpListener::listen(const std::string& address, int port) {
    const std::string shown = urlHost(address) + ":" + std::to_string(port);
    boost::system::error_code failure;
    tcp::resolver resolver(loop);
    const auto found =
        resolver.resolve(address, std::to_string(port), tcp::resolver::passive, failure);
    // Names the resolver's error, or "no such address" when resolving succeeded but gave no
    // endpoint.
    if (failure || found.empty())
        throw CommandError("cannot listen on " + shown + ": " +
                           (failure ? failure.message() : "no such address"));
    // Only the first resolved endpoint is bound; any further results for the name are ignored.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor.open(endpoint.protocol(), failure);
    // Only SO_REUSEADDR: with SO_REUSEPORT a second server could share a port
    // that is in use.
    if (!failure) acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
    if (!failure) acceptor.bind(endpoint, failure);
    // A launcher opens ten range probes at once: the system's largest backlog.
    if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
    // Each step runs only if the steps before it succeeded, so this one check reports whichever
    // step failed first.
    if (failure) throw CommandError("cannot listen on " + shown + ": " + failure.message());
    // Read back from the socket, so a request for port 0 gives the port the system picked.
    boundPort = acceptor.local_endpoint().port();
}

void HttpListener::start(size_t connectionCap) {
    cap = connectionCap;
    accept();
}

void HttpListener::accept() {
    // Each completion starts the next accept, so at most one accept is outstanding. After stop,
    // the aborted completion returns without starting another, which ends the chain.
    acceptor.async_accept([this](boost::system::error_code failure, tcp::socket socket) {
        if (stopped || failure == asio::error::operation_aborted) return;
        if (failure) {
            // Out of descriptors (or memory): the connections under way go on.
            acceptPause.expires_after(kAcceptPause);
            // When stop cancels the pause, `waited` holds an error and the chain ends here.
            acceptPause.async_wait([this](boost::system::error_code waited) {
                if (!waited && !stopped) accept();
            });
            return;
        }
        take(std::move(socket));
        accept();
    });
}

void HttpListener::take(tcp::socket socket) {
    boost::system::error_code ignored;
    // A peer that has already gone has no remote endpoint; its socket is dropped before any limit
    // counts it.
    const tcp::endpoint remote = socket.remote_endpoint(ignored);
    if (ignored) return;
    asio::ip::address from = remote.address();
    // peerAddress may put another address in place of the socket's own; if its text does not
    // parse, the socket's address is kept.
    if (connectionLimits.peerAddress) {
        const asio::ip::address seen =
            asio::ip::make_address(connectionLimits.peerAddress(from.to_string()), ignored);
        if (!ignored) from = seen;
    }
    ClientAddress client = clientAddress(from, connectionLimits.ipv6PrefixLength);
    // The per-address slot is taken first, so if the global cap then refuses, the slot is given
    // back at once; otherwise closed gives it back.
    if (!perAddress.openConnection(client.counted))
        return refuse(std::move(socket), kTooManyFromTheAddress);
    if (!makeRoom()) {
        perAddress.closeConnection(client.counted);
        return refuse(std::move(socket), kTooManyConnections);
    }
    // Behind a balancer that keeps its connections open, an answer's head
    // and body would otherwise wait for its delayed ACK.
    socket.set_option(tcp::no_delay(true), ignored);
    // The listener keeps only raw pointers; what keeps this object alive is the connection's own
    // asynchronous work once start runs.
    std::make_shared<HttpConnection>(std::move(socket), std::move(client), *this)->start();
}

bool HttpListener::makeRoom() {
    // Closing connections no longer count: with cap 100, 100 connections and 3 of them closing, 97
    // < 100 and the newcomer is let in. Cap 0 lets everyone in.
    if (cap == 0 || connections.size() - closingConnections.size() < cap) return true;
    if (waitingConnections.empty()) return false;
    // Rotating idle clients could otherwise keep newcomers out for good.
    waitingConnections.front()->evict();
    return true;
}

void HttpListener::refuse(tcp::socket socket, const std::string& answer) {
    boost::system::error_code ignored;
    // Non-blocking, so the loop never stalls on a slow peer; write_some sends what the socket
    // takes at once, and nothing is retried.
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(answer), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void HttpListener::opened(HttpConnection* connection) { connections.insert(connection); }

void HttpListener::waiting(HttpConnection* connection) {
    // A connection already queued keeps its place, so its age counts from when it first began to
    // wait.
    if (waitingSince.contains(connection)) return;
    // Each entry stores the connection's list position, so busy can remove it from the middle of
    // the queue in constant time.
    waitingSince.emplace(connection,
                         waitingConnections.insert(waitingConnections.end(), connection));
}

void HttpListener::busy(HttpConnection* connection) {
    const auto it = waitingSince.find(connection);
    if (it == waitingSince.end()) return;
    waitingConnections.erase(it->second);
    waitingSince.erase(it);
}

// Leaving the waiting queue keeps a closing connection from being evicted again; the closing set
// takes it out of the cap count.
void HttpListener::closing(HttpConnection* connection) {
    busy(connection);
    closingConnections.insert(connection);
}

// busy and both erases do nothing when the connection is absent, so closed is correct whatever
// state the connection was in.
void HttpListener::closed(HttpConnection* connection, const std::string& counted) {
    busy(connection);
    closingConnections.erase(connection);
    connections.erase(connection);
    perAddress.closeConnection(counted);
    // std::exchange empties whenEmpty before calling it, so the callback runs at most once.
    if (stopped && connections.empty() && whenEmpty) std::exchange(whenEmpty, nullptr)();
}

void HttpListener::stop(std::function<void()> ended) {
    stopped = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    acceptPause.cancel();
    whenEmpty = std::move(ended);
    // The loop runs over a copy, so connections that leave the set while they stop cannot break
    // the iteration.
    const std::vector<HttpConnection*> open(connections.begin(), connections.end());
    for (HttpConnection* connection : open) connection->stop();
    // Covers a stop with no connection left open, when closed will never be called to run the
    // callback.
    if (connections.empty() && whenEmpty) std::exchange(whenEmpty, nullptr)();
}

}  // namespace kestrow::server
