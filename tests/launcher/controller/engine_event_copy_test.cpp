/*
 * Checks that EngineEventCopy keeps its own copies of an event's text and error strings, so they
 * stay readable after the raiser frees them, while the numeric fields carry over as given and the
 * actual and expected texts, which are not given here, read back as null.
 */
#include "controller/engine_event_copy.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(EngineEventCopy, OwnsTheTextsAndKeepsNullTextsNull) {
    auto text = std::make_unique<std::wstring>(L"data/setup.exe");
    auto error = std::make_unique<std::wstring>(L"ERROR_UNZIP_FAIL");
    NorvEventParams original;
    original.type = QUEUE_UNZIPPING;
    original.id = 7;
    original.percent = 12.5;
    original.current = 3;
    original.total = 9;
    original.text = text->c_str();
    original.error = error->c_str();
    const EngineEventCopy copy(original);
    // The raiser's texts are gone once its listener call has returned.
    text.reset();
    error.reset();

    // Read only after both source strings were freed, so the text checks pass only if the copy
    // holds its own storage.
    const NorvEventParams& params = copy.params();
    EXPECT_EQ(params.type, QUEUE_UNZIPPING);
    EXPECT_EQ(params.id, 7);
    EXPECT_EQ(params.percent, 12.5);
    EXPECT_EQ(params.current, 3);
    EXPECT_EQ(params.total, 9);
    EXPECT_STREQ(params.text, L"data/setup.exe");
    EXPECT_STREQ(params.error, L"ERROR_UNZIP_FAIL");
    EXPECT_EQ(params.actual, nullptr);
    EXPECT_EQ(params.expected, nullptr);
}

}  // namespace
