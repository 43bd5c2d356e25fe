// After a load: is every accepted report in the store, and none twice?
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "store/report_store.h"

namespace reportload {

struct CountCheck {
    size_t stored = 0;      // reports of the run's product in the store
    size_t missing = 0;     // accepted, not stored
    size_t duplicated = 0;  // stored more than once (the copies beyond the first)
    size_t unexpected = 0;  // stored, not accepted
    bool passed() const { return missing == 0 && duplicated == 0 && unexpected == 0; }
};

// Waits up to `patience` for the store to hold as many reports of `pid` as
// were accepted (the servers write behind their answers), then compares.
CountCheck checkCounts(const kestrow::server::ReportStoreLocation& store, const std::string& pid,
                       const std::vector<std::string>& acceptedReports,
                       std::chrono::seconds patience);

}  // namespace reportload
