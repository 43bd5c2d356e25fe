// What the server says about a file before it is fetched: its size, and how
// many parallel byte ranges it will honour.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace norv::transfer {

class ConnectionPool;
class MultiTransfer;

// The file's size in bytes from a HEAD request; 0 when the request failed or
// the server answered with an error status, or `stopped` (asked every few
// tens of milliseconds) returned true; -1 when it sent no length. Blocks for
// at most the size answer limit (size_requests.h). With `stopped` and a pool, the
// request goes over the pool's connections and leaves its own there.
double remoteSize(const std::string& url, const std::function<bool()>& stopped = {},
                  ConnectionPool* connections = nullptr);

// The bytes each range probe asks for: a file shorter than this is sent whole
// and counts as one range.
inline constexpr int64_t kRangeProbeBytes = 12;

// How many ranges to fetch the file over, in 1..maxConnections: the number of
// parallel requests for the first twelve bytes that the server answered with
// exactly that range, or 1 when fewer than two did. Run on `connections` when
// given (on its thread), whose cache then keeps the probes' connections for
// the ranges that follow: they need not connect again. `stopped`, asked every
// few tens of milliseconds, ends the probes early; the count then tells
// nothing of the server.
int32_t countRanges(const std::string& url, int32_t maxConnections,
                    MultiTransfer* connections = nullptr,
                    const std::function<bool()>& stopped = {});

// The bytes of a small file, or of `length` bytes of it from `first` (with
// a `length` above 0), fetched into memory: a chunk index, or one chunk
// fetched again. None when the request failed, the server answered with an
// error status or with other bytes than asked for (a range answered by the
// whole file), more than `maxBytes` came, or `stopped` (asked every few tens
// of milliseconds) returned true.
std::optional<std::string> fetchBytes(const std::string& url, int64_t maxBytes,
                                      const std::function<bool()>& stopped, int64_t first = 0,
                                      int64_t length = 0);

}  // namespace norv::transfer
