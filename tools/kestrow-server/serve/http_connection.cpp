#include "serve/http_connection.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>

#include "serve/http_listener.h"

namespace kestrow::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Body and part bytes pass in blocks of this size; an idle connection holds
// no block.
constexpr size_t kBlock = 64 * 1024;
// Read while a kept-alive connection waits for its next request.
constexpr size_t kIdleRead = 1024;
// After an answer that refuses a body, what the client still sends is read
// and dropped for this long, at most kDrainLimit bytes, so that closing does
// not reset the connection before the client has read the answer.
constexpr std::chrono::seconds kDrainTime{2};
constexpr uint64_t kDrainLimit = 1 << 20;
// How long a stop waits for a body that is still arriving.
constexpr std::chrono::seconds kStopGrace{5};
// A paced part answer sends about this many blocks a second.
constexpr uint64_t kPacedBlocksPerSecond = 16;

constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

bool isParseFailure(const beast::error_code& failure) {
    return failure.category() == http::make_error_code(http::error::bad_target).category() &&
           failure != http::error::end_of_stream && failure != http::error::partial_message;
}

}  // namespace

Reply Reply::text(unsigned status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = std::move(body);
    return reply;
}

struct HttpConnection::Answer {
    Reply reply;
    bool keepAlive = false;
    bool drainAfter = false;
    uint64_t sent = 0;
    Clock::time_point start;
    http::response<http::string_body> whole;
    http::response<http::buffer_body> part;
    std::optional<http::response_serializer<http::buffer_body>> partWriter;
};

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, ClientAddress client,
                               HttpListener& listener)
    : listener(listener),
      client(std::move(client)),
      stream(std::move(socket)),
      buffer(kReadBufferLimit) {
    listener.opened(this);
}

HttpConnection::~HttpConnection() { listener.closed(this, client.counted); }

void HttpConnection::start() { readHead(); }

void HttpConnection::stop() {
    switch (phase) {
        case Phase::Idle:
        case Phase::Head:
        case Phase::Closing:
            close();
            break;
        case Phase::Sending:
            // Launchers resume a part from their range files.
            if (answer && answer->reply.file) close();
            break;
        case Phase::Body:
            // A body still arriving gets a moment to end; a client that
            // trickles it does not hold the stop up.
            stopGrace.emplace(stream.get_executor());
            stopGrace->expires_after(kStopGrace);
            stopGrace->async_wait([self = shared_from_this()](beast::error_code failure) {
                if (!failure && self->phase == Phase::Body) self->close();
            });
            break;
        case Phase::Answering:
            break;
    }
}

void HttpConnection::evict() { close(); }

void HttpConnection::awaitRequest() {
    phase = Phase::Idle;
    parser.reset();
    exchange = Exchange{};
    answer.reset();
    block.reset();
    if (listener.stopping()) return close();
    if (buffer.size() > 0) return readHead();
    listener.waiting(this);
    buffer.shrink_to_fit();
    stream.expires_after(listener.limits().idleTimeout);
    stream.async_read_some(buffer.prepare(kIdleRead),
                           [self = shared_from_this()](beast::error_code failure, size_t bytes) {
                               if (failure) return self->close();
                               self->buffer.commit(bytes);
                               self->readHead();
                           });
}

void HttpConnection::readHead() {
    phase = Phase::Head;
    listener.waiting(this);
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(kHeadLimit));
    // The body's limit is set once the head tells which request it is.
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    headDeadline = Clock::now() + listener.limits().headDeadline;
    stream.expires_at(headDeadline);
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](beast::error_code failure, size_t) {
                                self->headRead(failure);
                            });
}

void HttpConnection::headRead(beast::error_code failure) {
    listener.busy(this);
    if (failure == http::error::header_limit || failure == http::error::buffer_overflow)
        return refuse(Reply::text(431, "the request's head is too large\n"));
    if (failure && isParseFailure(failure)) return refuse(Reply::text(400, "malformed request\n"));
    // Closed by the client, or its head took longer than the deadline. The
    // stream's timer misses a deadline while every read completes at once,
    // so the deadline is checked here as well.
    if (failure || Clock::now() >= headDeadline) return close();

    exchange.head = parser->get().base();
    exchange.peer = client.shown;
    exchange.peerCounted = client.counted;
    const std::string_view target = exchange.head.target();
    const size_t question = target.find('?');
    exchange.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        exchange.query = std::string(target.substr(question + 1));
    exchange.bodyLimit = kReportBodyLimit;

    std::optional<Reply> early;
    try {
        early = listener.handler().begin(exchange);
    } catch (const std::exception& error) {
        early = Reply::text(500, std::string(error.what()) + "\n");
    }
    if (!early && parser->content_length() && *parser->content_length() > exchange.bodyLimit)
        early = Reply::text(
            413, "the body is larger than " + std::to_string(exchange.bodyLimit) + " bytes\n");
    if (early) {
        if (parser->is_done()) return send(std::move(*early));
        return refuse(std::move(*early));
    }
    parser->body_limit(exchange.bodyLimit);
    bodyStart = Clock::now();
    bodyReceived = 0;
    bodyParsed = 0;
    const auto expect = exchange.head[http::field::expect];
    if (!parser->is_done() && beast::iequals(expect, "100-continue")) {
        phase = Phase::Body;
        stream.expires_after(listener.limits().sendTimeout);
        return asio::async_write(stream, asio::buffer(kContinue, sizeof kContinue - 1),
                                 [self = shared_from_this()](beast::error_code failure, size_t) {
                                     if (failure) return self->close();
                                     self->readBody();
                                 });
    }
    readBody();
}

void HttpConnection::readBody() {
    phase = Phase::Body;
    if (parser->is_done()) return answerRequest();
    const ConnectionLimits& limits = listener.limits();
    if (limits.minimumBodyRate == 0) {
        stream.expires_after(limits.idleTimeout);
    } else {
        // The body so far must have come at the minimum rate, after a start
        // as long as the head's deadline.
        const auto deadline =
            bodyStart + limits.headDeadline +
            std::chrono::milliseconds(bodyReceived * 1000 / limits.minimumBodyRate);
        if (deadline <= Clock::now())
            return refuse(Reply::text(408, "the body arrives too slowly\n"));
        stream.expires_at(deadline);
    }
    if (!block) block = std::make_unique<char[]>(kBlock);
    parser->get().body().data = block.get();
    parser->get().body().size = kBlock;
    http::async_read_some(stream, buffer, *parser,
                          [self = shared_from_this()](beast::error_code failure, size_t parsed) {
                              self->bodyRead(failure, parsed);
                          });
}

void HttpConnection::bodyRead(beast::error_code failure, size_t parsed) {
    const size_t got = kBlock - parser->get().body().size;
    if (failure == http::error::need_buffer) failure = {};
    // Chunk framing counts too: one-byte chunks with long extensions would
    // otherwise keep a connection busy for ever at the minimum body rate.
    bodyParsed += parsed;
    if (failure == http::error::body_limit || bodyParsed > exchange.bodyLimit)
        return refuse(Reply::text(
            413, "the body is larger than " + std::to_string(exchange.bodyLimit) + " bytes\n"));
    // No client of ours sends such a line: what follows is not worth
    // reading, and a client that sends as fast as it can would have the
    // server read a drain's worth for each of its connections.
    if (failure == http::error::buffer_overflow)
        return refuse(Reply::text(400,
                                  "malformed body: a chunk's size line or the trailer is "
                                  "longer than " +
                                      std::to_string(kReadBufferLimit) + " bytes\n"),
                      Drain::No);
    if (failure && isParseFailure(failure)) return refuse(Reply::text(400, "malformed body\n"));
    if (failure) return close();
    bodyReceived += got;
    if (got > 0) {
        const std::string_view piece(block.get(), got);
        if (!exchange.takeBody)
            exchange.body.append(piece);
        else if (!exchange.takeBody(piece))
            return refuse(Reply::text(400, "malformed body\n"));
    }
    readBody();
}

void HttpConnection::answerRequest() {
    phase = Phase::Answering;
    block.reset();
    stream.expires_never();
    try {
        listener.handler().answer(exchange, [self = shared_from_this()](Reply reply) {
            if (self->phase == Phase::Answering) self->send(std::move(reply));
        });
    } catch (const std::exception& error) {
        if (phase == Phase::Answering) send(Reply::text(500, std::string(error.what()) + "\n"));
    }
}

void HttpConnection::send(Reply reply) {
    phase = Phase::Sending;
    const bool drainAfter = reply.close && drainRefused && parser && !parser->is_done();
    answer = std::make_shared<Answer>();
    Answer& a = *answer;
    a.keepAlive = parser && parser->get().keep_alive() && !reply.close && !listener.stopping();
    a.drainAfter = drainAfter;
    a.reply = std::move(reply);
    a.start = Clock::now();
    const bool headOnly = exchange.head.method() == http::verb::head;
    const auto fill = [&](auto& response) {
        response.version(exchange.head.version() == 10 ? 10 : 11);
        response.result(a.reply.status);
        response.set(http::field::server, "kestrow-server");
        if (!a.reply.contentType.empty())
            response.set(http::field::content_type, a.reply.contentType);
        for (const auto& [name, value] : a.reply.headers) response.set(name, value);
        response.keep_alive(a.keepAlive);
    };
    stream.expires_after(listener.limits().sendTimeout);
    if (a.reply.file && !headOnly && a.reply.fileLength > 0) {
        fill(a.part);
        a.part.content_length(a.reply.fileLength);
        a.part.body().data = nullptr;
        a.part.body().more = true;
        a.partWriter.emplace(a.part);
        return http::async_write_header(
            stream, *a.partWriter, [self = shared_from_this()](beast::error_code failure, size_t) {
                if (failure) return self->sent(failure);
                self->sendPartBlock();
            });
    }
    fill(a.whole);
    if (headOnly) {
        a.whole.content_length(a.reply.file ? a.reply.fileLength : a.reply.body.size());
    } else {
        a.whole.body() = std::move(a.reply.body);
        a.whole.prepare_payload();
    }
    http::async_write(stream, a.whole,
                      [self = shared_from_this()](beast::error_code failure, size_t) {
                          if (!failure) self->answer->sent = self->answer->whole.body().size();
                          self->sent(failure);
                      });
}

void HttpConnection::sendPartBlock() {
    Answer& a = *answer;
    const uint64_t left = a.reply.fileLength - a.sent;
    const uint64_t rate = listener.limits().partPace;
    size_t size = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
    if (rate != 0) {
        // Paced from the answer's start: a block leaves when the bytes
        // before it have had their time.
        const auto due =
            a.start + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(double(a.sent) / double(rate)));
        if (due > Clock::now()) {
            if (!pace) pace.emplace(stream.get_executor());
            pace->expires_at(due);
            return pace->async_wait([self = shared_from_this()](beast::error_code failure) {
                // An answer cut off while it waited for its pace (a stop) is
                // still an answer: the access log keeps what it sent.
                if (!failure && self->phase != Phase::Sending)
                    failure = asio::error::operation_aborted;
                if (failure) return self->sent(failure);
                self->sendPartBlock();
            });
        }
        size = static_cast<size_t>(std::min<uint64_t>(
            size, std::clamp<uint64_t>(rate / kPacedBlocksPerSecond, 1, kBlock)));
    }
    if (!block) block = std::make_unique<char[]>(kBlock);
    const ssize_t got = ::pread(a.reply.file->get(), block.get(), size,
                                static_cast<off_t>(a.reply.fileOffset + a.sent));
    // A part that shrank under the server ends the connection.
    if (got <= 0) return sent(asio::error::broken_pipe);
    a.part.body().data = block.get();
    a.part.body().size = static_cast<size_t>(got);
    a.part.body().more = static_cast<uint64_t>(got) < left;
    stream.expires_after(listener.limits().sendTimeout);
    http::async_write(stream, *a.partWriter,
                      [self = shared_from_this(), got](beast::error_code failure, size_t) {
                          const bool more = failure == http::error::need_buffer;
                          if (more) failure = {};
                          if (failure) return self->sent(failure);
                          self->answer->sent += static_cast<uint64_t>(got);
                          if (more) return self->sendPartBlock();
                          self->sent({});
                      });
}

void HttpConnection::sent(beast::error_code failure) {
    listener.handler().answered(exchange, answer->reply, answer->sent);
    if (failure) return close();
    if (answer->drainAfter) {
        beast::error_code ignored;
        stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        phase = Phase::Closing;
        stream.expires_after(kDrainTime);
        return drain();
    }
    if (!answer->keepAlive) return close();
    awaitRequest();
}

void HttpConnection::refuse(Reply reply, Drain drain) {
    reply.close = true;
    drainRefused = drain == Drain::Yes;
    send(std::move(reply));
}

void HttpConnection::drain() {
    if (!block) block = std::make_unique<char[]>(kBlock);
    stream.async_read_some(asio::buffer(block.get(), kBlock),
                           [self = shared_from_this()](beast::error_code failure, size_t bytes) {
                               self->drained += bytes;
                               if (failure || self->drained > kDrainLimit) return self->close();
                               self->drain();
                           });
}

void HttpConnection::close() {
    if (phase == Phase::Closing && !stream.socket().is_open()) return;
    phase = Phase::Closing;
    listener.closing(this);
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream.close();
    if (pace) pace->cancel();
    if (stopGrace) stopGrace->cancel();
}

}  // namespace kestrow::server
