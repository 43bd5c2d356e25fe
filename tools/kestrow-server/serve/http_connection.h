// One client connection on the event loop: reads each request's head and
// body under their deadlines, hands the request to the handler and sends its
// answer. Owned by the asynchronous operations under way (shared_ptr).
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "serve/client_address.h"
#include "serve/http_exchange.h"

namespace kestrow::server {

class HttpListener;

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(boost::asio::ip::tcp::socket socket, ClientAddress client,
                   HttpListener& listener);
    ~HttpConnection();

    // Reads the first request; its head's deadline runs from now.
    void start();
    // The server stops: ends the connection now unless a request is being
    // read (then within a few seconds) or answered (a part answer is cut
    // off).
    void stop();
    // Ends a connection that waits for a request, to make room for another.
    void evict();

  private:
    enum class Phase { Idle, Head, Body, Answering, Sending, Closing };
    using Clock = std::chrono::steady_clock;

    void awaitRequest();
    void readHead();
    void headRead(boost::beast::error_code failure);
    void readBody();
    void bodyRead(boost::beast::error_code failure, size_t parsed);
    void answerRequest();
    void send(Reply reply);
    void sendPartBlock();
    void sent(boost::beast::error_code failure);
    // Answers and ends the connection without reading what the client
    // still sends, draining it for a moment (unless told not to) so that
    // the answer is read.
    enum class Drain { Yes, No };
    void refuse(Reply reply, Drain drain = Drain::Yes);
    void drain();
    void close();

    HttpListener& listener;
    const ClientAddress client;
    boost::beast::tcp_stream stream;
    // What has arrived but is not parsed yet; capped, since the parser holds
    // a head, a chunk's size line or a trailer here until it ends.
    boost::beast::flat_buffer buffer;
    Phase phase = Phase::Idle;

    // The request under way.
    std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> parser;
    Exchange exchange;
    Clock::time_point headDeadline;
    Clock::time_point bodyStart;
    uint64_t bodyReceived = 0;
    uint64_t bodyParsed = 0;        // the body with its chunk framing
    std::unique_ptr<char[]> block;  // body and part bytes in passing

    // The answer under way.
    struct Answer;
    std::shared_ptr<Answer> answer;
    std::optional<boost::asio::steady_timer> pace;
    std::optional<boost::asio::steady_timer> stopGrace;
    uint64_t drained = 0;
    bool drainRefused = true;
};

}  // namespace kestrow::server
