// What the reports say about one product on one day: how far its launchers
// got, why they failed, how often they crashed. A launcher is counted once
// per step and day, told apart by its computer name and network address
// (the "pc" and "mac" fields).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrow::server {

// The event numbers of the funnel's steps, as launchers report them.
enum FunnelEvent : int32_t {
    kStartedEvent = 1,
    kDownloadedEvent = 7,
    kFailedEvent = 18,
    kExtractedEvent = 22,
    kSetupStartedEvent = 23,
};

struct FunnelDay {
    std::optional<std::string> pid;  // none for reports that came without one
    std::string day;                 // UTC, "YYYY-MM-DD"
    int64_t started = 0, downloaded = 0, extracted = 0, setupStarted = 0;
    int64_t crashes = 0;
    // Failure reports by their text (none: a failure without text).
    std::map<std::optional<std::string>, int64_t> failures;
};

// Gathers the rows of the stores' funnel queries into days.
class FunnelBuilder {
  public:
    // Launchers that reached the step of `event` (one of the steps above).
    void addLaunchers(const std::optional<std::string>& pid, const std::string& day, int32_t event,
                      int64_t launchers);
    void addFailures(const std::optional<std::string>& pid, const std::string& day,
                     const std::optional<std::string>& text, int64_t reports);
    void addCrashes(const std::optional<std::string>& pid, const std::string& day, int64_t reports);

    // Products in ascending order (reports without product first), each
    // product's days in ascending order.
    std::vector<FunnelDay> days() const;

  private:
    FunnelDay& dayOf(const std::optional<std::string>& pid, const std::string& day);

    std::map<std::pair<std::optional<std::string>, std::string>, FunnelDay> byProductAndDay;
};

}  // namespace kestrow::server
