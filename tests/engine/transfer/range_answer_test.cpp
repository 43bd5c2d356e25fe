#include "transfer/range_answer.h"

#include <gtest/gtest.h>

namespace norv::transfer {
namespace {

TEST(RangeAnswer, OnlyTheRequestedBytesAreAccepted) {
    struct Case {
        long status;
        const char* contentRange;
        RangeRequest request;
        bool accepted;
    };
    const Case cases[] = {
        {206, " bytes 33-65/100\r\n", {33, 65, 100}, true},
        {206, "bytes 33-50/100", {33, 65, 100}, true},  // shorter: the rest resumes later
        {206, "bytes 33-65/*", {33, 65, 100}, true},
        {206, "bytes 0-65/100", {33, 65, 100}, false},   // starts elsewhere
        {206, "bytes 33-70/100", {33, 65, 100}, false},  // runs past the range
        {206, "bytes 33-65/120", {33, 65, 100}, false},  // another file's size
        {206, "bytes 40-33/100", {40, 65, 100}, false},
        {206, "", {33, 65, 100}, false},
        {206, "bytes 33-/100", {33, 65, 100}, false},
        {206, "items 33-65/100", {33, 65, 100}, false},
        {206, "bytes -5-65/100", {33, 65, 100}, false},
        {200, "", {0, 99, 100}, true},    // the whole file for a whole-file range
        {200, "", {33, 99, 100}, false},  // the whole file for a later range
        {200, "", {0, 32, 100}, false},
        {416, "bytes */100", {99, 99, 100}, false},
        {503, "", {0, 99, 100}, false},
        {404, "", {0, 99, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.contentRange);
        EXPECT_EQ(answerCarriesRange(c.status, c.contentRange, c.request), c.accepted);
    }
}

TEST(RangeAnswer, OnlyAWholeFileRangeStartsOverOnAWholeFileAnswer) {
    struct Case {
        long status;
        int64_t plannedFirst;
        RangeRequest request;
        bool restarts;
    };
    const Case cases[] = {
        {200, 0, {40, 99, 100}, true},    // the one range, resumed at 40
        {200, 0, {0, 99, 100}, false},    // not resumed: the answer simply carries it
        {200, 66, {80, 99, 100}, false},  // the last of several ranges
        {200, 0, {40, 65, 100}, false},   // the first of several ranges
        {206, 0, {40, 99, 100}, false},  {416, 0, {40, 99, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answerRestartsRange(c.status, c.plannedFirst, c.request), c.restarts)
            << c.status << " " << c.plannedFirst << " " << c.request.first;
    }
}

}  // namespace
}  // namespace norv::transfer
