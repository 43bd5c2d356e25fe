// What one client may cost the server: how long it may take to send a
// request, how many connections one address may hold open, how large a body
// may be and how often a crash report may come. Every limit has a
// `serve` option; these are the defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kestrow::server {

// A request's head (request line and headers) must have arrived this long
// after its first byte, or after the connection was opened.
inline constexpr std::chrono::seconds kHeadDeadline{10};
// A kept-alive connection on which no new request starts is closed then.
inline constexpr std::chrono::seconds kIdleTimeout{15};
// A body must arrive at this many bytes a second at least, on average from
// the end of its head, after a start of kHeadDeadline.
inline constexpr uint64_t kMinimumBodyRate = 1024;
// Connections open at once from one address; more are answered 503 and closed.
inline constexpr size_t kConnectionsPerAddress = 64;
// A request's head, at most; more is answered 431.
inline constexpr size_t kHeadLimit = 16 * 1024;
// The body of a package request, an event report or any other request but a
// crash report; more is answered 413 before it is read.
inline constexpr uint64_t kReportBodyLimit = 64 * 1024;
// A crash report's dump, in MiB; its body may be kReportBodyLimit more, for
// the other fields and the form's framing.
inline constexpr uint64_t kDumpLimitMiB = 32;
// Crash reports accepted from one address per minute (also the burst);
// more are answered 429.
inline constexpr unsigned kCrashReportsPerMinute = 4;
// An answer's bytes must leave at this pace: a client that takes no byte of
// a part for this long is cut off.
inline constexpr std::chrono::seconds kSendTimeout{30};

struct ConnectionLimits {
    std::chrono::milliseconds headDeadline = kHeadDeadline;
    std::chrono::milliseconds idleTimeout = kIdleTimeout;
    uint64_t minimumBodyRate = kMinimumBodyRate;
    size_t connectionsPerAddress = kConnectionsPerAddress;  // 0: no cap
    uint64_t reportBodyLimit = kReportBodyLimit;
    uint64_t crashReportBodyLimit = kDumpLimitMiB << 20;      // the dump's bytes
    unsigned crashReportsPerMinute = kCrashReportsPerMinute;  // 0: no limit
    std::chrono::milliseconds sendTimeout = kSendTimeout;
    // Bytes per second each part answer is paced to (--throttle); 0: none.
    uint64_t partPace = 0;
};

}  // namespace kestrow::server
