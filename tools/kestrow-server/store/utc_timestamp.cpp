/*
 * Formats a time point as UTC text with millisecond precision: strftime writes the seconds part
 * and the three-digit fraction is appended.
 */
#include "store/utc_timestamp.h"

#include <cstdio>
#include <ctime>

namespace kestrow::server {

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(time);
    // to_time_t drops the sub-second part, so the fraction is taken separately as the remainder of
    // the milliseconds since the epoch; 5123 ms gives ".123".
    const auto milliseconds =
        duration_cast<std::chrono::milliseconds>(time.time_since_epoch()) % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds.count()));
    return std::string(text, length) + fraction;
}

}  // namespace kestrow::server
