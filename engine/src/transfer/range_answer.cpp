/*
 * Checks an HTTP answer to a range request. answerCarriesRange parses the Content-Range header of
 * a 206 and compares its start, end and total with the request. answerRestartsRange recognises a
 * whole-file 200 that a range planned from byte 0 may start over with.
 */
#include "transfer/range_answer.h"

#include <charconv>

namespace norv::transfer {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool parseNumber(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one non-negative number, so "12x", "" and "-3" all fail.
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

bool answerCarriesRange(long status, std::string_view contentRange, const RangeRequest& request) {
    // A 200 sends the whole file, so it fits only a request for bytes 0 to fileSize-1.
    if (status == 200) return request.first == 0 && request.last == request.fileSize - 1;
    if (status != 206) return false;

    std::string_view text = trim(contentRange);
    constexpr std::string_view unit = "bytes ";
    if (text.substr(0, unit.size()) != unit) return false;
    text.remove_prefix(unit.size());
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return false;
    int64_t first = 0;
    int64_t last = 0;
    if (!parseNumber(text.substr(0, dash), first)) return false;
    if (!parseNumber(text.substr(dash + 1, slash - dash - 1), last)) return false;
    const std::string_view total = text.substr(slash + 1);
    if (total != "*") {
        int64_t size = 0;
        if (!parseNumber(total, size) || size != request.fileSize) return false;
    }
    // The answer may end early but not past the request: asking for 100-199 of 1000, "bytes
    // 100-149/1000" passes and "bytes 0-199/1000" fails.
    return first == request.first && last >= first && last <= request.last;
}

bool answerRestartsRange(long status, int64_t plannedFirst, const RangeRequest& request) {
    return status == 200 && plannedFirst == 0 && request.first > 0 &&
           request.first <= request.last && request.last == request.fileSize - 1;
}

}  // namespace norv::transfer
