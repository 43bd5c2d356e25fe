// The HTTP side's connections on one event loop: accepts them, holds each
// to the connection limits (connection_limits.h) and hands the requests to
// a handler. An idle or slow client costs a little memory and no thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>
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

    // Starts taking connections.
    void start();
    // Takes no more connections and ends the idle ones; requests under way
    // are answered (part answers are cut off), then their connections end.
    // `ended` is called once no connection is left.
    void stop(std::function<void()> ended);

    const ConnectionLimits& limits() const { return connectionLimits; }
    AddressLimits& addressLimits() { return perAddress; }
    ExchangeHandler& handler() { return exchangeHandler; }
    bool stopping() const { return stopped; }

    // Connections tell when they begin and end.
    void opened(HttpConnection* connection);
    void closed(HttpConnection* connection, const std::string& peer);

  private:
    void accept();
    void refuse(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& loop;
    ExchangeHandler& exchangeHandler;
    const ConnectionLimits connectionLimits;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer acceptPause;
    int boundPort = 0;
    AddressLimits perAddress;
    std::unordered_set<HttpConnection*> connections;
    bool stopped = false;
    std::function<void()> whenEmpty;
};

}  // namespace kestrow::server
