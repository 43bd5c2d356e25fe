#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_entries.h"
#include "transfer/range_answer.h"

namespace kestrow::fuzz {

namespace {

// Small numbers from single bytes, so that the fuzzer meets matching ranges
// often; larger ones from the Content-Range text itself.
int64_t smallNumber(uint8_t byte) { return byte; }

}  // namespace

int judgeRangeAnswer(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const long kStatuses[] = {200, 206, 416, 503, 0, 301, 404, 204};
    const long status = kStatuses[data[0] % 8];
    const norv::transfer::RangeRequest request{smallNumber(data[1]), smallNumber(data[2]),
                                               smallNumber(data[3])};
    const std::string contentRange(reinterpret_cast<const char*>(data) + 4, size - 4);

    const bool carries = norv::transfer::answerCarriesRange(status, contentRange, request);
    // Only a partial answer or a whole file asked for whole may ever be taken.
    if (carries && status != 206 && status != 200) std::abort();
    if (carries && status == 200 && (request.first != 0 || request.last != request.fileSize - 1))
        std::abort();
    if (carries && status == 206 &&
        contentRange.find(std::to_string(request.first)) == std::string::npos)
        std::abort();
    // Only a whole-file range may start over, and only from a resumed request.
    const int64_t plannedFirst = data[1] % 2 == 0 ? 0 : request.first;
    if (norv::transfer::answerRestartsRange(status, plannedFirst, request) &&
        (status != 200 || plannedFirst != 0 || request.first == 0 ||
         request.last != request.fileSize - 1))
        std::abort();
    return 0;
}

}  // namespace kestrow::fuzz
