#include "support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/eventually.h"
#include "support/server_connections.h"
#include "testkit/sandbox.h"

namespace testsupport {

namespace {

// This is the most one content-provider call writes, so drops, stalls and throttle pauses fall
// between chunks of at most this size.
constexpr size_t kChunk = 16 * 1024;

// Parses "bytes=S-E" or "bytes=S-"; false for anything else (several ranges
// included), which the server then answers like a request without a range.
bool parseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last) {
    if (header.rfind("bytes=", 0) != 0) return false;
    std::string spec = header.substr(6);
    if (spec.find(',') != std::string::npos) return false;
    auto dash = spec.find('-');
    // A suffix range such as "bytes=-500" has its dash at 0 and is refused.
    if (dash == std::string::npos || dash == 0) return false;
    try {
        first = std::stoll(spec.substr(0, dash));
        // With no end, the last byte is taken; "bytes=100-" on 1000 bytes gives 100 to 999.
        // Non-numeric parts make stoll throw, which the catch turns into false.
        last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : size - 1;
    } catch (const std::exception&) {
        return false;
    }
    // An end past the file is clamped, so "bytes=0-5000" on 1000 bytes ends at 999. A start past
    // the end is left for the caller's 416.
    last = std::min(last, size - 1);
    return true;
}

// A GET carrying exactly this header counts as a probe for probeRangesHonoured and exemptProbes,
// and it takes no parallel-range slot.
constexpr const char* kProbeRange = "bytes=0-11";

}  // namespace

TlsFiles makeSelfSignedCertificate(const std::string& folder) {
    TlsFiles files{folder + "/certificate.pem", folder + "/key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        files.privateKey + "' -out '" + files.certificate + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl cannot make a test certificate");
    return files;
}

// Takes the low byte of each mt19937 output, so the same seed gives the same content.
std::string patternContent(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(random() & 0xff);
    return content;
}

TestHttpServer::TestHttpServer() : server(std::make_unique<httplib::Server>()) { start(); }

// is_valid is false when the certificate or key cannot be loaded, and then nothing is bound or
// started.
TestHttpServer::TestHttpServer(const TlsFiles& files)
    : server(std::make_unique<httplib::SSLServer>(files.certificate.c_str(),
                                                  files.privateKey.c_str())),
      tls(true) {
    if (!server->is_valid()) throw std::runtime_error("test server cannot load its certificate");
    start();
}

void TestHttpServer::start() {
    // Parallel ranges, probes and kept-alive connections each hold a worker.
    server->new_task_queue = [] { return new httplib::ThreadPool(48); };
    // Idle kept-alive connections are closed after one second, which gives their worker back to
    // the pool.
    server->set_keep_alive_timeout(1);
    // The library's options, and the socket, whose backlog is raised below.
    server->set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        // The callback runs on the socket that bind_to_any_port makes; it is kept for the listen
        // call below.
        listeningSocket = socket;
    });
    // The server answers ranges itself, so that it can also refuse to.
    server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        // Emptying the parsed ranges keeps httplib from slicing the answer again, so the status
        // and Content-Range set in answerDownload stand. The cast is needed because this hook gets
        // a const request. Unhandled lets routing go on.
        const_cast<httplib::Request&>(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // httplib also routes HEAD requests to GET handlers, which is why answerDownload checks for
    // HEAD.
    server->Get(R"(/files/.*)",
                [this](const httplib::Request& request, httplib::Response& response) {
                    answerDownload(request, response);
                });
    // Registered before the server runs: handler tables are not guarded.
    server->Post(
        R"(/posts/.*)",
        [this](const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader) { answerPost(request, response, reader); });
    // The port is chosen by the system; a failure gives a value that is not positive.
    boundPort = server->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0) throw std::runtime_error("test server cannot bind to 127.0.0.1");
    // The library listens with a backlog of 5. The engine opens ten range
    // probes at once; a connection beyond the backlog waits for the client's
    // TCP retry a second later, which at the tests' shortened waits is a
    // stalled download. Listening again only raises the backlog.
    ::listen(listeningSocket, SOMAXCONN);
    // listen_after_bind runs the accept loop until stop() is called.
    listener = std::thread([this] { server->listen_after_bind(); });
    // This polls every millisecond for up to ten seconds. On failure the thread is stopped and
    // joined before the throw: the destructor does not run for a throwing constructor, and a
    // joinable std::thread would terminate the program.
    if (!eventually([this] { return server->is_running(); }, std::chrono::seconds(10),
                    std::chrono::milliseconds(1))) {
        server->stop();
        listener.join();
        throw std::runtime_error("test server does not listen on 127.0.0.1");
    }
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard guard(lock);
        // This is set under the lock and announced before stop() so that held POSTs, sleeps and
        // endless bodies return first. Otherwise a worker waiting in them would keep the server's
        // shutdown and the join below from ending.
        stopRequested = true;
    }
    stopping.notify_all();
    server->stop();
    listener.join();
}

std::string TestHttpServer::url(const std::string& path) const {
    return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(boundPort) + path;
}

void TestHttpServer::serve(const std::string& path, std::string content) {
    std::lock_guard guard(lock);
    // The content is shared and const, so an answer already streaming keeps its own reference if
    // the path is served anew.
    files[path] = std::make_shared<const std::string>(std::move(content));
}

void TestHttpServer::redirect(const std::string& path, std::string location) {
    std::lock_guard guard(lock);
    // A redirect is checked before the files, so it wins over content served at the same path.
    redirects[path] = std::move(location);
}

void TestHttpServer::setFaults(const Faults& newFaults) {
    std::lock_guard guard(lock);
    faults = newFaults;
    // A negative count makes every GET faulty and zero makes none, since the counters only go down
    // while positive.
    faultyAnswersLeft = newFaults.faultyAnswers;
    corruptAnswersLeft = newFaults.corruptAnswers;
    // This restarts the cycle of ten that probeRangesHonoured counts in.
    probesSeen = 0;
}

std::vector<ServedRequest> TestHttpServer::requests() const {
    std::lock_guard guard(lock);
    return log;
}

int64_t TestHttpServer::bytesSent(const std::string& path) const {
    std::lock_guard guard(lock);
    auto it = sent.find(path);
    // A path never answered counts 0; the counted bytes are body bytes written over all answers,
    // without extraBodyBytes.
    return it == sent.end() ? 0 : it->second;
}

void TestHttpServer::answerPosts(const std::string& path, std::string reply) {
    std::lock_guard guard(lock);
    postReplies[path] = std::make_shared<const std::string>(std::move(reply));
    // A fixed reply and an endless one exclude each other for a path; setting one drops the other.
    endlessPosts.erase(path);
}

void TestHttpServer::answerPostsEndlessly(const std::string& path) {
    std::lock_guard guard(lock);
    endlessPosts.insert(path);
    postReplies.erase(path);
}

void TestHttpServer::delayPostAnswers(std::chrono::milliseconds delay) {
    std::lock_guard guard(lock);
    postAnswerDelay = delay;
}

void TestHttpServer::holdPostAnswers(bool hold) {
    {
        std::lock_guard guard(lock);
        postAnswersHeld = hold;
    }
    // Waiting handlers re-check postAnswersHeld, so releasing the hold lets them answer.
    stopping.notify_all();
}

std::vector<ReceivedPost> TestHttpServer::posts() const {
    std::lock_guard guard(lock);
    return received;
}

void TestHttpServer::answerPost(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
    ReceivedPost post;
    post.path = request.path;
    post.contentType = request.get_header_value("Content-Type");
    if (request.is_multipart_form_data()) {
        // Each part header opens a new entry, and the content callback appends to the entry opened
        // last.
        reader(
            [&](const httplib::MultipartFormData& part) {
                post.parts.push_back({part.name, part.filename, part.content_type, ""});
                return true;
            },
            [&](const char* data, size_t length) {
                post.parts.back().content.append(data, length);
                return true;
            });
    } else {
        reader([&](const char* data, size_t length) {
            post.body.append(data, length);
            return true;
        });
        // The server's own decoding of a url-encoded form.
        httplib::detail::parse_query_text(post.body, post.fields);
    }

    std::shared_ptr<const std::string> reply;
    std::chrono::milliseconds delay;
    bool endless = false;
    {
        std::unique_lock guard(lock);
        // The post is recorded before any hold, so posts() already shows a request that is still
        // waiting for its answer.
        received.push_back(std::move(post));
        // While held, the handler waits here; stopRequested releases it, and it then returns
        // without setting an answer.
        stopping.wait(guard, [this] { return !postAnswersHeld || stopRequested; });
        if (stopRequested) return;
        auto it = postReplies.find(request.path);
        if (it != postReplies.end()) reply = it->second;
        delay = postAnswerDelay;
        endless = endlessPosts.count(request.path) > 0;
    }
    // A delay cut short by the destructor ends the handler at once.
    if (delay.count() > 0 && !sleepUnlessStopping(delay)) return;
    if (endless) {
        // Endless answers write 64 KiB blocks of 'x' until the destructor runs or the write fails
        // when the client has gone.
        response.set_chunked_content_provider("text/plain",
                                              [this](size_t, httplib::DataSink& sink) {
                                                  static const std::string block(65536, 'x');
                                                  {
                                                      std::lock_guard guard(lock);
                                                      if (stopRequested) return false;
                                                  }
                                                  return sink.write(block.data(), block.size());
                                              });
        return;
    }
    // A path with neither a reply nor an endless setting gets 404.
    if (!reply) {
        response.status = 404;
        return;
    }
    response.set_content(*reply, "text/plain");
}

// This returns true when the whole duration passed and false when stopRequested ended the wait
// early.
bool TestHttpServer::sleepUnlessStopping(std::chrono::milliseconds duration) {
    std::unique_lock guard(lock);
    return !stopping.wait_for(guard, duration, [this] { return stopRequested; });
}

void TestHttpServer::answerDownload(const httplib::Request& request, httplib::Response& response) {
    const std::string path = request.path;
    const std::string rangeHeader = request.get_header_value("Range");
    const bool probe = request.method == "GET" && rangeHeader == kProbeRange;
    std::shared_ptr<const std::string> file;
    std::string location;
    Faults active;
    bool faulty = false;
    bool probeHonoured = true;
    {
        std::lock_guard guard(lock);
        auto it = files.find(path);
        if (it != files.end()) file = it->second;
        auto redirected = redirects.find(path);
        if (redirected != redirects.end()) location = redirected->second;
        // The faults are copied, so a setFaults call during this answer does not change it midway.
        active = faults;
        // A redirect is no answer to the probe; the request it leads to is.
        if (probe && location.empty()) {
            // With probeRangesHonoured 3, probes 0 to 2 of every ten get their range and probes 3
            // to 9 get the whole file with 200; a negative value honours all of them.
            probeHonoured =
                active.probeRangesHonoured < 0 || probesSeen % 10 < active.probeRangesHonoured;
            ++probesSeen;
        }
        // HEAD is never faulty, and with exemptProbes the probes are not either; a negative
        // faultyAnswersLeft never runs out.
        if (request.method == "GET" && faultyAnswersLeft != 0 && !(probe && active.exemptProbes)) {
            faulty = true;
            if (faultyAnswersLeft > 0) --faultyAnswersLeft;
        }
    }
    auto record = [&](int status) {
        std::lock_guard guard(lock);
        // The client's port lets a test tell which connection carried each request.
        log.push_back({request.method, path, rangeHeader, status, request.remote_port});
    };

    // A redirect is answered even when no file is served at the path.
    if (!location.empty()) {
        response.status = 302;
        response.set_header("Location", location);
        record(302);
        return;
    }
    if (!file) {
        response.status = 404;
        response.set_content("<html><body>not found</body></html>", "text/html");
        record(404);
        return;
    }
    // Only faulty answers get the error status, and it replaces the file body with an HTML page.
    if (faulty && active.errorStatus != 0) {
        response.status = active.errorStatus;
        response.set_content("<html><body>error page</body></html>", "text/html");
        record(active.errorStatus);
        return;
    }

    const int64_t size = static_cast<int64_t>(file->size());
    int64_t first = 0;
    int64_t last = size - 1;
    // A missing or unparseable header, ignoreRanges, or a probe that is not honoured gives the
    // whole file with 200.
    bool ranged = !active.ignoreRanges && probeHonoured && !rangeHeader.empty() &&
                  parseRange(rangeHeader, size, first, last);
    // A start at or past the end, such as "bytes=100-" on 100 bytes, gives 416. So does a start
    // after the end, as in "bytes=50-10". On an empty file every range gives 416.
    if (ranged && (first >= size || first > last)) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        record(416);
        return;
    }
    // Held from here until the answer's body has been sent (or given up).
    bool holdsRangeSlot = false;
    // Once maxParallelRanges ranged GETs are streaming, further ones get the whole file with 200.
    // Probes and HEADs take no slot.
    if (ranged && active.maxParallelRanges > 0 && request.method == "GET" && !probe) {
        std::lock_guard guard(lock);
        if (rangesInFlight < active.maxParallelRanges) {
            ++rangesInFlight;
            holdsRangeSlot = true;
        } else {
            ranged = false;
            first = 0;
            last = size - 1;
        }
    }
    // The same function is called on each early return below and is handed to httplib as the
    // provider's releaser after the body. holdsRangeSlot is captured by value, so a slot is given
    // back once.
    auto releaseRangeSlot = [this, holdsRangeSlot](bool) {
        if (!holdsRangeSlot) return;
        std::lock_guard guard(lock);
        --rangesInFlight;
    };
    // What misbehaves in this answer alone.
    const Faults own = faulty ? active : Faults{};
    if (ranged) {
        // Moving the start (bytes=100-199 with shift 10 answers 110-199) and then capping the
        // length (limit 50 gives 110-159) makes the answer differ from the request. The start
        // never passes the end.
        first = std::min(first + own.rangeAnswerShift, last);
        if (own.rangeAnswerLimit > 0) last = std::min(last, first + own.rangeAnswerLimit - 1);
    }
    response.status = ranged ? 206 : 200;
    if (ranged) {
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(last) + "/" + std::to_string(size));
    }
    // The status is logged before the body is sent, so an answer that is later cut off still
    // appears.
    record(response.status);

    if (request.method == "HEAD" && active.claimedSize >= 0) {
        releaseRangeSlot(true);
        // The provider's length becomes the Content-Length header; a HEAD answer carries no body,
        // so the provider sends nothing.
        response.set_content_provider(static_cast<size_t>(active.claimedSize),
                                      "application/octet-stream",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (request.method == "HEAD" && active.headWithoutLength) {
        releaseRangeSlot(true);
        // A chunked provider leaves Content-Length out of the HEAD answer.
        response.set_chunked_content_provider("application/octet-stream",
                                              [](size_t, httplib::DataSink& sink) {
                                                  sink.done();
                                                  return true;
                                              });
        return;
    }
    const int64_t length = last - first + 1;
    // This is reached for an empty file, where first 0 and last -1 give length 0.
    if (length <= 0) {
        releaseRangeSlot(true);
        response.set_content("", "application/octet-stream");
        return;
    }
    const int localPort = request.local_port;
    // The ports are copied for the provider, which may have to find this connection's socket for
    // resetConnection.
    const int remotePort = request.remote_port;
    // Where in this answer's body the changed byte goes; -1: nowhere.
    int64_t corruptAt = -1;
    // Corruption applies to any GET whose answered bytes include corruptByteAt, whether or not the
    // answer is faulty, with its own counter. With byte 5000 and answer 4096-8191, corruptAt is
    // 904.
    if (request.method == "GET" && active.corruptByteAt >= first && active.corruptByteAt <= last) {
        std::lock_guard guard(lock);
        if (corruptAnswersLeft != 0) {
            corruptAt = active.corruptByteAt - first;
            if (corruptAnswersLeft > 0) --corruptAnswersLeft;
        }
    }
    response.set_content_provider(
        static_cast<size_t>(length), "application/octet-stream",
        [this, file, first, length, active = own, path, localPort, remotePort, corruptAt](
            size_t offset, size_t remaining, httplib::DataSink& sink) {
            // httplib calls this repeatedly with offset as the body bytes already sent; returning
            // false stops the answer and drops the connection.
            const int64_t done = static_cast<int64_t>(offset);
            if (active.dropAfterBytes >= 0 && done >= active.dropAfterBytes) {
                // The reset comes first, so the client sees RST rather than an orderly close.
                if (active.resetOnDrop) resetConnection(localPort, remotePort);
                return false;
            }
            if (active.stallAfterBytes >= 0 && done == active.stallAfterBytes) {
                // The stall happens exactly once a chunk ends at stallAfterBytes, which the caps
                // below make sure of.
                if (!sleepUnlessStopping(active.stallFor)) return false;
            }
            size_t take = std::min(remaining, kChunk);
            // The caps make a chunk end exactly at the drop or stall point. With stallAfterBytes
            // 20000, the chunks are 16384 and then 3616 bytes, and the third call stalls.
            if (active.dropAfterBytes >= 0)
                take = std::min<size_t>(take, static_cast<size_t>(active.dropAfterBytes - done));
            if (active.stallAfterBytes > done)
                take = std::min<size_t>(take, static_cast<size_t>(active.stallAfterBytes - done));
            if (active.throttleBytesPerSecond > 0) {
                // Chunks are a tenth of the rate, each preceded by a pause of its share of a
                // second. At 100000 bytes per second that is 10000 bytes per 100 ms.
                take = std::min<size_t>(take, static_cast<size_t>(std::max<int64_t>(
                                                  1, active.throttleBytesPerSecond / 10)));
                auto pause = std::chrono::milliseconds(static_cast<int64_t>(take) * 1000 /
                                                       active.throttleBytesPerSecond);
                if (!sleepUnlessStopping(pause)) return false;
            }
            const char* block = file->data() + first + offset;
            std::string changed;
            // The changed byte is flipped in a copy of this chunk, so the shared content stays as
            // served to other requests.
            if (corruptAt >= done && corruptAt < done + static_cast<int64_t>(take)) {
                changed.assign(block, take);
                changed[static_cast<size_t>(corruptAt - done)] ^= static_cast<char>(0xFF);
                block = changed.data();
            }
            if (!sink.write(block, take)) return false;
            // The excess follows the last announced byte, beyond Content-Length, and is not
            // counted in `sent`.
            if (active.extraBodyBytes > 0 && done + static_cast<int64_t>(take) == length) {
                const std::string excess(static_cast<size_t>(active.extraBodyBytes), 'X');
                sink.write(excess.data(), excess.size());
            }
            std::lock_guard guard(lock);
            // Only bytes the sink accepted are counted.
            sent[path] += static_cast<int64_t>(take);
            return true;
        },
        releaseRangeSlot);
}

}  // namespace testsupport
