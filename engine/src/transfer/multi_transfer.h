// Runs a set of range transfers at the same time on one libcurl multi handle.
// Used from one thread (the mission body's transfer stage).
#pragma once

#include <memory>
#include <vector>

#include "transfer/curl_session.h"

namespace norv::transfer {

class ConnectionPool;
class RangeTransfer;

class MultiTransfer {
  public:
    // With a pool, the run uses the connections a run before it left there
    // and leaves its own for the next.
    explicit MultiTransfer(std::shared_ptr<ConnectionPool> pool = nullptr);
    // Detaches every range still attached; gives the handle back to the pool.
    ~MultiTransfer();
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    // False when libcurl could not create the multi handle.
    bool valid() const { return multi != nullptr; }

    // Attaches a range that has an easy handle; ranges without one are skipped.
    void add(RangeTransfer& range);
    // Moves every transfer forward without blocking; returns how many still run.
    int perform();
    // The easy handles whose transfers ended (whole or not) since the last
    // call, in the order they ended.
    std::vector<CURL*> takeEnded();
    // Detaches one range (its handle stays with it).
    void remove(RangeTransfer& range);
    // Waits up to timeoutMs for activity on any transfer, or for wakeUp().
    void wait(int timeoutMs);
    // Ends a wait() under way (or the next one) at once. Any thread.
    void wakeUp();
    // Detaches every range (their handles stay with the ranges).
    void removeAll();
    // The libcurl handle, for requests of the same run that are no ranges
    // (countRanges); null when !valid().
    CURLM* native() const { return multi.get(); }

  private:
    std::shared_ptr<ConnectionPool> pool;
    MultiHandle multi;
    std::vector<CURL*> attached;
    std::vector<CURL*> ended;
};

}  // namespace norv::transfer
