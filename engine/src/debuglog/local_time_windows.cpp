/*
 * Converts a time to local time with the Windows localtime_s, where zero means success.
 */
#include "debuglog/local_time.h"

namespace norv::debuglog {

bool localTimeOf(std::time_t time, std::tm& local) { return localtime_s(&local, &time) == 0; }

}  // namespace norv::debuglog
