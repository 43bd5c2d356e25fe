/*
 * Checks chooseRange, which turns an HTTP Range header and a file size into one of three answers:
 * the whole file, one partial range given as first byte and length, or unsatisfiable. Every case
 * goes through a single table loop.
 */
#include "serve/byte_range.h"

#include <gtest/gtest.h>

namespace {

using kestrow::server::chooseRange;
using Answer = kestrow::server::RangeChoice::Answer;

TEST(ChooseRange, AnswersSingleRangesAndServesTheWholeFileOtherwise) {
    struct Case {
        const char* header;
        uint64_t size;
        Answer answer;
        uint64_t first;
        uint64_t length;
    };
    // Ends past the file are clipped: 90-500 of 100 gives first 90 and length 10. A suffix range
    // counts back from the end: -10 gives 90..99. A start at or past the size is unsatisfiable.
    // Malformed, reversed, multi-range or non-byte headers fall back to the whole file.
    const Case cases[] = {
        {"", 100, Answer::Whole, 0, 100},
        {"bytes=0-9", 100, Answer::Partial, 0, 10},
        {"bytes=90-99", 100, Answer::Partial, 90, 10},
        {"bytes=90-500", 100, Answer::Partial, 90, 10},
        {"bytes=99-", 100, Answer::Partial, 99, 1},
        {"bytes=0-", 100, Answer::Partial, 0, 100},
        {"bytes=-10", 100, Answer::Partial, 90, 10},
        {"bytes=-500", 100, Answer::Partial, 0, 100},
        {"bytes=100-", 100, Answer::Unsatisfiable, 0, 0},
        {"bytes=150-160", 100, Answer::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Answer::Unsatisfiable, 0, 0},
        {"bytes=0-0", 0, Answer::Unsatisfiable, 0, 0},
        {"bytes=5-2", 100, Answer::Whole, 0, 100},
        {"bytes=0-1,5-6", 100, Answer::Whole, 0, 100},
        {"items=0-9", 100, Answer::Whole, 0, 100},
        {"bytes=a-9", 100, Answer::Whole, 0, 100},
        {"bytes=1-2-3", 100, Answer::Whole, 0, 100},
        {"bytes=", 100, Answer::Whole, 0, 100},
        {"bytes=4294967296-4294967297", 5000000000, Answer::Partial, 4294967296, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " of " + std::to_string(c.size));
        const auto choice = chooseRange(c.header, c.size);
        EXPECT_EQ(choice.answer, c.answer);
        // First and length are compared only for answerable cases. The zeros in unsatisfiable rows
        // are not checked.
        if (c.answer != Answer::Unsatisfiable) {
            EXPECT_EQ(choice.first, c.first);
            EXPECT_EQ(choice.length, c.length);
        }
    }
}

}  // namespace
