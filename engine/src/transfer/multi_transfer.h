// Runs a set of range transfers at the same time on one libcurl multi handle.
// Used from one thread (the mission body's transfer stage).
#pragma once

#include <vector>

#include "transfer/curl_session.h"

namespace norv::transfer {

class RangeTransfer;

class MultiTransfer {
  public:
    MultiTransfer();
    // Detaches every range still attached.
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
    MultiHandle multi;
    std::vector<CURL*> attached;
    std::vector<CURL*> ended;
};

}  // namespace norv::transfer
