// The HTTP side's connections on one event loop: accepts them, holds each
// to the connection limits (connection_limits.h) and hands the requests to
// a handler. An idle or slow client costs a little memory and no thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "serve/address_limits.h"
#include "serve/connection_limits.h"
#include "serve/http_exchange.h"

namespace kestrow::server {

class HttpConnection;

// Everything but the constructor runs on the loop's thread.
class HttpListener {
  public:
    // The loop, handler and limits must outlive the listener.
    HttpListener(boost::asio::io_context& loop, ExchangeHandler& handler,
                 const ConnectionLimits& limits);
    ~HttpListener();

    // Binds and listens. Throws CommandError with the reason when the address
    // cannot be bound. Any thread, before the loop runs.
    void listen(const std::string& address, int port);
    int port() const { return boundPort; }

    // Starts taking connections, at most `cap` at once (0: no cap).
    void start(size_t cap);
    // Takes no more connections and ends the idle ones; requests under way
    // are answered (part answers are cut off), then their connections end.
    // `ended` is called once no connection is left.
    void stop(std::function<void()> ended);

    const ConnectionLimits& limits() const { return connectionLimits; }
    AddressLimits& addressLimits() { return perAddress; }
    ExchangeHandler& handler() { return exchangeHandler; }
    bool stopping() const { return stopped; }

    // Connections tell when they begin, wait for a request, have one, are
    // closed and end (`counted` as ClientAddress::counted).
    void opened(HttpConnection* connection);
    void waiting(HttpConnection* connection);
    void busy(HttpConnection* connection);
    void closing(HttpConnection* connection);
    void closed(HttpConnection* connection, const std::string& counted);

  private:
    void accept();
    void take(boost::asio::ip::tcp::socket socket);
    // Room for one more connection under the cap, made by closing the one
    // that has waited longest for a request; false when none waits.
    bool makeRoom();
    void refuse(boost::asio::ip::tcp::socket socket, const std::string& answer);

    boost::asio::io_context& loop;
    ExchangeHandler& exchangeHandler;
    const ConnectionLimits connectionLimits;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer acceptPause;
    int boundPort = 0;
    AddressLimits perAddress;
    size_t cap = 0;
    // Every connection until it ends; those closed but not yet ended no longer
    // count against the cap.
    std::unordered_set<HttpConnection*> connections;
    std::unordered_set<HttpConnection*> closingConnections;
    // Connections waiting for a request, the longest waiting first.
    std::list<HttpConnection*> waitingConnections;
    std::unordered_map<HttpConnection*, std::list<HttpConnection*>::iterator> waitingSince;
    bool stopped = false;
    std::function<void()> whenEmpty;
};

}  // namespace kestrow::server
