// Size requests: a HEAD request for a file's length, alone (remoteSize) or
// to several servers of the same file at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "transfer/curl_session.h"

namespace norv::transfer {

class ConnectionPool;

// A HEAD request for `url`, ended by the connect limit and by the size
// answer limit (EngineTiming::sizeAnswerMs) from its start. Null when
// libcurl cannot make one.
EasyHandle newSizeRequest(const std::string& url);

// The size a finished request answered: its Content-Length, -1 without one,
// 0 for an error status (an error page's length is not the file's size).
double answeredSize(CURL* request);

// The sizes of one file as each of `urls` answers them, in the same order
// and of the same meaning as remoteSize's, asked all at once: a server that
// never answers costs the size answer limit once for all of them, not once
// each. `stopped` (asked every few tens of milliseconds) ends every request;
// the ones not answered by then give 0. With a pool, the requests go over
// its connections and leave theirs there.
std::vector<double> remoteSizes(const std::vector<std::string>& urls,
                                const std::function<bool()>& stopped = {},
                                ConnectionPool* connections = nullptr);

}  // namespace norv::transfer
