// How long a Stop takes to be over: from NorvQueue::stop() to QUEUE_CANCEL,
// with the stop landing a moment after a chosen stage has begun.
#pragma once

#include <string>
#include <vector>

namespace norvbench {

// stop --package FILE --base URL --out DIR --at queue:STAGE|mission:STAGE
//      [--after-ms N] [--runs N] [--keep-archive]
// STAGE is a status name (TESTING, ACCESSSING, DOWNLOADING, CHECKING,
// COMBINING, UNZIPPING). Each run starts from an empty DIR (with
// --keep-archive, from the archive a first whole run left there), stops N ms
// (default 30) after the stage's hand-over and prints the milliseconds from
// stop() to QUEUE_CANCEL; then "median M worst W". 0 on success, 1 when a
// run did not reach the stage or did not end in a cancel, 2 on a usage error.
int stopLatency(const std::vector<std::string>& arguments);

}  // namespace norvbench
