/*
 * Tracks, per client address, how many connections are open and a crash-report allowance that
 * refills over time. Connection counts are erased at zero, and full allowances are erased once the
 * table grows large. A limit of 0 turns that limit off.
 */
#include "serve/address_limits.h"

#include <algorithm>
#include <cmath>

namespace kestrow::server {

namespace {

// Allowances are forgotten once full again, checked when this many are kept,
// so that a stream of addresses does not grow the table for ever.
constexpr size_t kAllowancesKept = 4096;

}  // namespace

bool AddressLimits::openConnection(const std::string& address) {
    size_t& open = connections[address];
    if (connectionsPerAddress != 0 && open >= connectionsPerAddress) {
        if (open == 0) connections.erase(address);
        return false;
    }
    ++open;
    return true;
}

void AddressLimits::closeConnection(const std::string& address) {
    const auto it = connections.find(address);
    if (it == connections.end()) return;
    if (--it->second == 0) connections.erase(it);
}

// The allowance refills at crashReportsPerMinute per minute, up to that same cap. Example: at 6
// per minute, an allowance of 0 reports taken 30 seconds ago is 3 now.
double AddressLimits::allowanceAt(const Allowance& allowance, Clock::time_point now) const {
    const double minutes = std::chrono::duration<double>(now - allowance.at).count() / 60.0;
    return std::min<double>(crashReportsPerMinute,
                            allowance.reports + minutes * crashReportsPerMinute);
}

bool AddressLimits::takeCrashReport(const std::string& address, Clock::time_point now) {
    if (crashReportsPerMinute == 0) return true;
    if (allowances.size() >= kAllowancesKept)
        std::erase_if(allowances, [&](const auto& entry) {
            return allowanceAt(entry.second, now) >= crashReportsPerMinute;
        });
    // A new address starts with a full allowance. A refused take leaves the stored time unchanged,
    // so the refill keeps counting from the last successful take.
    const auto [it, added] =
        allowances.try_emplace(address, Allowance{double(crashReportsPerMinute), now});
    const double left = allowanceAt(it->second, now);
    if (left < 1.0) return false;
    it->second = {left - 1.0, now};
    return true;
}

int AddressLimits::secondsUntilCrashReport(const std::string& address,
                                           Clock::time_point now) const {
    const auto it = allowances.find(address);
    if (crashReportsPerMinute == 0 || it == allowances.end()) return 0;
    const double missing = 1.0 - allowanceAt(it->second, now);
    if (missing <= 0) return 0;
    // Example: at 6 per minute with 0.4 left, 0.6 is missing, and that takes 6 seconds to refill.
    return static_cast<int>(std::ceil(missing * 60.0 / crashReportsPerMinute));
}

}  // namespace kestrow::server
