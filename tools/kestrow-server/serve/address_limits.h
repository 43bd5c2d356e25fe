// The per-address bookkeeping of the HTTP side: how many connections each
// address holds open, and how many crash reports it may still send. The
// server's event loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace kestrow::server {

class AddressLimits {
  public:
    using Clock = std::chrono::steady_clock;

    // `connectionsPerAddress` 0: no cap; `crashReportsPerMinute` 0: no limit.
    AddressLimits(size_t connectionsPerAddress, unsigned crashReportsPerMinute)
        : connectionsPerAddress(connectionsPerAddress),
          crashReportsPerMinute(crashReportsPerMinute) {}

    // Counts a connection of the address in; false (and nothing counted) when
    // the address holds its cap already.
    bool openConnection(const std::string& address);
    void closeConnection(const std::string& address);

    // Takes one crash report of the address off its allowance; false when the
    // allowance is spent. The allowance refills at crashReportsPerMinute a
    // minute, up to that many.
    bool takeCrashReport(const std::string& address, Clock::time_point now);
    // Seconds until the address may send a crash report again.
    int secondsUntilCrashReport(const std::string& address, Clock::time_point now) const;

  private:
    struct Allowance {
        double reports;
        Clock::time_point at;
    };
    double allowanceAt(const Allowance& allowance, Clock::time_point now) const;

    const size_t connectionsPerAddress;
    const unsigned crashReportsPerMinute;
    std::unordered_map<std::string, size_t> connections;
    std::unordered_map<std::string, Allowance> allowances;
};

}  // namespace kestrow::server
