// The broken-down local time, from the system's thread-safe call
// (localtime_r on Linux, localtime_s on Windows).
#pragma once

#include <ctime>

namespace norv::debuglog {

// False when the system cannot convert the time. Any thread.
bool localTimeOf(std::time_t time, std::tm& local);

}  // namespace norv::debuglog
