// NorvAPI: the current UTC time in seconds, from Boost.DateTime.
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "norvcore/norv_api.h"

int NorvAPI::NOW() {
    using boost::posix_time::ptime;
    static const ptime kEpoch(boost::gregorian::date(1970, 1, 1));
    // universal_time() throws std::runtime_error when the clock cannot be read as UTC.
    return static_cast<int>(
        (boost::posix_time::second_clock::universal_time() - kEpoch).total_seconds());
}
