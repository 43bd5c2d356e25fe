// What one client may cost the server: how long it may take to send a
// request, how many connections one address may hold open, how large a body
// may be and how often a crash report may come. Every limit has a
// `serve` option; these are the defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
// IPv6 clients are counted by this prefix of their address (the per-address
// connection cap and crash-report rate); IPv4 clients by their address.
inline constexpr unsigned kIpv6PrefixLength = 64;
// Of the process's descriptor limit, the connections all together may take
// all but a quarter (at least kDescriptorReserve), which stays for the part
// files being sent, the dumps being spooled, the store and the logs. At the
// cap a new connection takes the place of the one that has waited longest
// for its request; when none waits, it is answered 503 and closed.
inline constexpr size_t kDescriptorReserve = 64;
// The cap for a descriptor limit; 0 (no cap) for an unknown limit (0).
size_t connectionCapFor(size_t descriptorLimit);
// A request's head, at most; more is answered 431.
inline constexpr size_t kHeadLimit = 16 * 1024;
// What a connection holds of a request that it has not parsed yet: a head,
// a chunk's size line with its extensions, or a body's trailer must fit. A
// chunk line or trailer that does not is answered 400.
inline constexpr size_t kReadBufferLimit = 32 * 1024;
// The body of a package request, an event report or any other request but a
// crash report; more is answered 413 before it is read. A chunked body's
// size lines and trailer count against its limit.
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
    unsigned ipv6PrefixLength = kIpv6PrefixLength;          // 1 to 128
    // Connections open at once, all together; 0: connectionCapFor the
    // descriptor limit.
    size_t connections = 0;
    uint64_t reportBodyLimit = kReportBodyLimit;
    uint64_t crashReportBodyLimit = kDumpLimitMiB << 20;      // the dump's bytes
    unsigned crashReportsPerMinute = kCrashReportsPerMinute;  // 0: no limit
    std::chrono::milliseconds sendTimeout = kSendTimeout;
    // Bytes per second each part answer is paced to (--throttle); 0: none.
    uint64_t partPace = 0;
    // The address a connection is taken to come from, given the one it came
    // from, as text; unset: that one. Tests stand addresses of other
    // networks in for loopback ones.
    std::function<std::string(const std::string&)> peerAddress;
};

}  // namespace kestrow::server
