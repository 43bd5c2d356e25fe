// Open connections handed from one transfer run to the next. libcurl keeps
// the connections of a run in its multi handle; a run that ends gives the
// handle back and the next run of the download (the next part) takes it, so
// that its requests go over connections already open instead of opening
// their own: a handshake fewer per request, which is most of a small part's
// time.
//
// Threads: any; one lock. A handle is used by one thread at a time: the one
// that took it, until it gives it back.
#pragma once

#include <mutex>

#include "transfer/curl_session.h"

namespace norv::transfer {

class ConnectionPool {
  public:
    // The idle handle with its connections, or a new one when none is idle
    // (another run holds it, or the pool is closed). Null when libcurl cannot
    // make one.
    MultiHandle take();
    // A handle whose transfers were all removed, for the next take(); after
    // close() it is cleaned up at once, closing its connections.
    void give(MultiHandle multi);
    // Closes the idle connections: the download needs no more, and a server
    // gives each kept-alive connection a worker until it times out.
    void close();

  private:
    std::mutex lock;
    MultiHandle idle;
    bool closed = false;
};

}  // namespace norv::transfer
