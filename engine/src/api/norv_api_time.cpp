// NorvAPI: the current UTC time in seconds, from Boost.DateTime.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "norvcore/norv_api.h"

namespace {

int64_t systemSeconds() {
    using boost::posix_time::ptime;
    static const ptime kEpoch(boost::gregorian::date(1970, 1, 1));
    // universal_time() throws std::runtime_error when the clock cannot be read as UTC.
    return (boost::posix_time::second_clock::universal_time() - kEpoch).total_seconds();
}

// KESTROW_TEST_CLOCK, for tests only: the time (decimal seconds since 1970)
// that the clock shows when it is first read; it runs on from there with the
// system clock. Tests of the programs put it past 2038 without touching the
// machine's clock. Unset or malformed: the system clock.
int64_t testClockShift() {
    const char* text = std::getenv("KESTROW_TEST_CLOCK");
    if (text == nullptr) return 0;
    int64_t start = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, start);
    if (error != std::errc() || stop != end || stop == text || start < 0) return 0;
    return start - systemSeconds();
}

}  // namespace

int64_t NorvAPI::UtcSeconds() {
    static const int64_t shift = testClockShift();
    return systemSeconds() + shift;
}

int NorvAPI::NOW() {
    // The int of the engine's first callers, which wraps on 19 January 2038;
    // what compares times (expiry, signing times) takes UtcSeconds.
    return static_cast<int>(UtcSeconds());
}
