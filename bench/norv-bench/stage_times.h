// Where the time of one whole download goes: the queue run as norv-fetch runs
// it, with every stage's begin and end event timed as it arrives.
#pragma once

#include <string>
#include <vector>

namespace norvbench {

// `arguments`: --package FILE --base URL --out DIR [--range-cap BYTES]. Runs
// the download to its extraction and prints one line per stage,
// "<stage> <seconds>" (summed over the parts), then "wall <seconds>". 0 when
// the package was extracted, 1 when the download failed, 2 for bad arguments.
int stageTimes(const std::vector<std::string>& arguments);

}  // namespace norvbench
