// An in-process HTTP server on 127.0.0.1 with an ephemeral port, serving
// generated files with byte ranges, and switches that make it misbehave the
// way real servers and networks do. Handlers of their own (form posts, package
// replies) can be added through raw().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace testsupport {

// How the server misbehaves on downloads (GET and HEAD of served files).
struct Faults {
    bool ignoreRanges = false;           // 200 with the whole body to a range request
    bool headWithoutLength = false;      // HEAD answered without Content-Length
    int64_t throttleBytesPerSecond = 0;  // 0: as fast as possible
    int errorStatus = 0;                 // answer GETs with this status and an HTML page
    int64_t dropAfterBytes = -1;         // close the connection after this many body bytes
    int64_t stallAfterBytes = -1;        // after this many body bytes, send nothing for stallFor
    std::chrono::milliseconds stallFor{0};
    // How many GET answers the faults of single answers apply to (all but
    // ignoreRanges, headWithoutLength, probeRangesHonoured and
    // maxParallelRanges, which shape every answer); -1: all of them.
    int faultyAnswers = -1;
    // The drop of dropAfterBytes resets the connection (RST) instead of
    // closing it (FIN).
    bool resetOnDrop = false;
    // After the announced body, this many more bytes follow on the connection.
    int64_t extraBodyBytes = 0;
    // A range is answered with 206 for the bytes from `first + shift` on, with
    // a Content-Range naming them: an answer to another range than asked.
    int64_t rangeAnswerShift = 0;
    // A range answer carries at most this many bytes (0: no limit), with a
    // Content-Range that says so, as servers with a chunk limit answer.
    int64_t rangeAnswerLimit = 0;
    // Of every ten requests for the first twelve bytes (a probe round of
    // parallel ranges), only the first this many get that range; the others
    // get the whole file with 200. -1: all of them.
    int probeRangesHonoured = -1;
    // At most this many range answers are sent at the same time; a range
    // request beyond that gets the whole file with 200. The probe's requests
    // for the first twelve bytes are not limited (probeRangesHonoured shapes
    // them). 0: no limit.
    int maxParallelRanges = 0;
    // Requests for the first twelve bytes always get a sound answer and do
    // not count toward faultyAnswers, so that faults hit the transfers only.
    bool exemptProbes = false;
    // HEAD is answered with this length instead of the file's: a server
    // that claims another size. -1: the file's.
    int64_t claimedSize = -1;
    // The served file's byte at this offset is sent changed (its bits
    // flipped) in the first `corruptAnswers` GET answers that carry it (-1:
    // in all of them), whatever faultyAnswers says. -1: none.
    int64_t corruptByteAt = -1;
    int corruptAnswers = -1;
};

// A TLS server's certificate and key, PEM files.
struct TlsFiles {
    std::string certificate;
    std::string privateKey;
};

// Writes a self-signed certificate for 127.0.0.1 and its key into `folder`
// with the openssl command; throws std::runtime_error when that fails.
TlsFiles makeSelfSignedCertificate(const std::string& folder);

struct ServedRequest {
    std::string method;
    std::string path;
    std::string range;  // the Range header as sent, empty when absent
    int status = 0;
    int remotePort = 0;  // the client's end: one per connection
};

// One part of a multipart form, as the server parsed it.
struct ReceivedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

// A form post as it arrived.
struct ReceivedPost {
    std::string path;
    std::string contentType;
    std::string body;                                // the raw body of a post that is not multipart
    std::multimap<std::string, std::string> fields;  // that body's fields, decoded
    std::vector<ReceivedPart> parts;                 // a multipart form's parts, in order
};

// Deterministic content of the given size, different for every offset
// pattern so that a misplaced byte shows.
std::string patternContent(size_t size, unsigned seed = 1);

// Connections of this machine to the local `port` that are established (from
// the system's TCP table): a client's, after it closed them, count no more.
int establishedTo(int port);

class TestHttpServer {
  public:
    TestHttpServer();
    // The same server over TLS with this certificate; url() gives https URLs.
    explicit TestHttpServer(const TlsFiles& tls);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return boundPort; }
    std::string url(const std::string& path) const;

    void serve(const std::string& path, std::string content);
    // Answers every request for `path` (under "/files/") with 302 to `location`.
    void redirect(const std::string& path, std::string location);
    void setFaults(const Faults& faults);
    // Answers posts to `path` (which must start with "/posts/") with 200 and
    // the reply; every post to a "/posts/" path is recorded, unknown ones get
    // 404. Each of these two replaces the other's answer for the path.
    void answerPosts(const std::string& path, std::string reply);
    // Answers posts to `path` with 200 and a body that never ends (chunks of
    // "x" until the client hangs up or the server stops).
    void answerPostsEndlessly(const std::string& path);
    // Posts are still recorded as they arrive, but answered only this much
    // later (a slow server); zero, the default, answers at once.
    void delayPostAnswers(std::chrono::milliseconds delay);
    // While held, posts are recorded as they arrive and answered only once
    // released (or the server stops).
    void holdPostAnswers(bool hold);

    std::vector<ServedRequest> requests() const;
    // Sum of body bytes sent for GET requests of a path.
    int64_t bytesSent(const std::string& path) const;
    std::vector<ReceivedPost> posts() const;

    httplib::Server& raw() { return *server; }

  private:
    void start();
    void answerDownload(const httplib::Request& request, httplib::Response& response);
    void answerPost(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader);
    bool sleepUnlessStopping(std::chrono::milliseconds duration);

    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int boundPort = 0;
    bool tls = false;
    int listeningSocket = -1;  // set by the library's socket set-up, before bind

    mutable std::mutex lock;
    std::condition_variable stopping;
    bool stopRequested = false;
    std::map<std::string, std::shared_ptr<const std::string>> files;
    Faults faults;
    int faultyAnswersLeft = -1;
    int corruptAnswersLeft = -1;
    int probesSeen = 0;
    int rangesInFlight = 0;
    std::map<std::string, std::string> redirects;
    std::vector<ServedRequest> log;
    std::map<std::string, int64_t> sent;
    std::map<std::string, std::shared_ptr<const std::string>> postReplies;
    std::set<std::string> endlessPosts;
    std::vector<ReceivedPost> received;
    std::chrono::milliseconds postAnswerDelay{0};
    bool postAnswersHeld = false;
};

}  // namespace testsupport
