// One request and its answer as the HTTP side passes them between the
// connection (http_connection.h), which reads and writes bytes under the
// connection limits, and the handler (package_server.h), which decides what
// a request gets. Beast's header types stand for the request's head.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_descriptor.h"

namespace kestrow::server {

// An answer: a body in memory, or a slice of a part file.
struct Reply {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set for a part: these bytes of the file are the body.
    std::shared_ptr<norv::files::FileDescriptor> file;
    uint64_t fileOffset = 0;
    uint64_t fileLength = 0;
    // The connection ends after this answer.
    bool close = false;

    static Reply text(unsigned status, std::string body);
};

struct Exchange {
    boost::beast::http::request_header<> head;
    std::string peer;         // the client's address as shown (client_address.h)
    std::string peerCounted;  // as its limits count it
    std::string path;         // the target before any "?", as sent
    std::string query;        // after the "?"
    // The body, at most this many bytes; more ends the request with 413.
    uint64_t bodyLimit = 0;
    // The body, collected here unless `takeBody` takes it piece by piece.
    std::string body;
    // Takes each piece of the body; false refuses the body (400).
    std::function<bool(std::string_view)> takeBody;
    // What the handler keeps while it reads the body; released with the
    // exchange, whether it was answered or cut off.
    std::shared_ptr<void> handlerState;
};

// What the connection asks of the server. The event loop's thread only.
class ExchangeHandler {
  public:
    virtual ~ExchangeHandler() = default;
    // After the head: sets the body's limit (and reader), or answers at once,
    // without reading the body (the connection then ends).
    virtual std::optional<Reply> begin(Exchange& exchange) = 0;
    // After the whole body: the answer, given to `answered` now or later,
    // on the loop's thread.
    virtual void answer(Exchange& exchange, std::function<void(Reply)> answered) = 0;
    // Once the answer has been sent (or cut off): `sent` body bytes left.
    virtual void answered(const Exchange& exchange, const Reply& reply, uint64_t sent) = 0;
};

}  // namespace kestrow::server
