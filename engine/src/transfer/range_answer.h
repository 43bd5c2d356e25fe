// Decides whether an HTTP answer to a byte-range request carries exactly the
// bytes that were asked for. Only such an answer may be written to a range
// file: an error page, or the whole file sent for a range that starts later,
// would corrupt the range file and every resume after it.
#pragma once

#include <cstdint>
#include <string_view>

namespace norv::transfer {

struct RangeRequest {
    int64_t first = 0;     // first byte asked for
    int64_t last = 0;      // last byte asked for, inclusive
    int64_t fileSize = 0;  // the file's size as the size request reported it
};

// True for a 206 whose Content-Range ("bytes S-E/T") starts at the first byte
// asked, ends within the range and names the known file size (or "*"), and for
// a 200 when the range is the whole file. False for anything else.
bool answerCarriesRange(long status, std::string_view contentRange, const RangeRequest& request);

// True for a 200 (the whole file) to a request that resumes a range spanning
// the whole file (planned from byte 0 to the last): the server cannot resume,
// so the range starts over with this answer instead of never moving again.
// `request.first` is where the resumed request began.
bool answerRestartsRange(long status, int64_t plannedFirst, const RangeRequest& request);

}  // namespace norv::transfer
