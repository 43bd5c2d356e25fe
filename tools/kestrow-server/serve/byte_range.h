// Which bytes of a part file answer a request's Range header.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrow::server {

struct RangeChoice {
    enum class Answer {
        Whole,          // 200 with the whole file
        Partial,        // 206 with the bytes first .. first + length - 1
        Unsatisfiable,  // 416: the range starts at or past the end
    };
    Answer answer = Answer::Whole;
    uint64_t first = 0;
    uint64_t length = 0;
};

// One range "bytes=A-B", "bytes=A-" or "bytes=-N" (the last N bytes) of a
// file of `size` bytes; an end past the file is cut to it. No header, a
// header that is no byte range, and several ranges get the whole file.
RangeChoice chooseRange(std::string_view header, uint64_t size);

}  // namespace kestrow::server
