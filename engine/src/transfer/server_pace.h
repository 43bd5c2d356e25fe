// How fast the servers of one transfer run send, judged by their ranges over
// the run's windows: a range on a server far slower than another server of
// the run lags, though it is above the stall line, and moves to the faster
// one. Ranges of one server are not compared with each other: the stall
// line judges those. Servers are told apart by their origin
// (MirrorBook::originOf). One thread (the transfer stage's).
#pragma once

#include <map>
#include <string>

namespace norv::transfer {

class ServerPace {
  public:
    // How many times slower than another server of the run a range's server
    // must be for the range to lag. Far above what two healthy servers, or
    // one range's ups and downs, differ by (every range has the same cap):
    // a range moves only where the move clearly pays for its new request.
    static constexpr double kSlowerBy = 8;

    // A range from `source` brought `bytes` in `seconds` of its window.
    void note(const std::string& source, double bytes, double seconds);
    // Of the run's servers but the one of `source`, a source on the one
    // whose best range was more than kSlowerBy times faster than `rate`
    // (bytes per second), the fastest; empty when there is none.
    std::string fasterThan(const std::string& source, double rate) const;

  private:
    struct Best {
        double rate = 0;
        std::string source;
    };
    std::map<std::string, Best> bestOf;  // by origin
};

}  // namespace norv::transfer
