// Times as reports and the access log write them: UTC with milliseconds,
// "2024-05-01T12:00:00.123Z", so that text order is time order.
#pragma once

#include <chrono>
#include <string>

namespace kestrow::server {

std::string utcTimestamp(std::chrono::system_clock::time_point time);

}  // namespace kestrow::server
