/*
 * Checks two parts of speed limiting. ParseRate turns a setting's text into a rate in bytes per
 * second, or nullopt. rangeSpeedShare turns the limits and the number of running ranges into a
 * per-range cap and a read buffer size. Both tests are tables, with one SCOPED_TRACE per row so a
 * failure names its case.
 */
#include <gtest/gtest.h>

#include <optional>

#include "norvcore/norv_speed_limits.h"
#include "transfer/speed_share.h"

namespace norv::transfer {
namespace {

// Accepted text is digits with an optional K, M or G suffix in either case, multiplying by 1024,
// 1048576 or 2^30, with surrounding whitespace ignored; nonzero rates below 1024 are refused. The
// last row is refused because 9007199254740992 is 2^53, and times 1024 that gives 2^63, one past
// the int64_t maximum.
TEST(SpeedLimits, RatesAreWholeBytesPerSecondWithABinaryUnit) {
    const struct {
        const wchar_t* text;
        std::optional<int64_t> rate;
    } cases[] = {
        {L"0", 0},
        {L"1024", 1024},
        {L" 1048576\n", 1048576},
        {L"512K", 512 * 1024},
        {L"2m", 2 * 1048576},
        {L"1G", int64_t{1} << 30},
        {L"0K", 0},
        {L"1023", std::nullopt},  // would be taken for a stalled transfer
        {L"1", std::nullopt},
        {L"", std::nullopt},
        {L"  ", std::nullopt},
        {L"K", std::nullopt},
        {L"-1", std::nullopt},
        {L"+2048", std::nullopt},
        {L"1.5M", std::nullopt},
        {L"2 M", std::nullopt},
        {L"2MB", std::nullopt},
        {L"2T", std::nullopt},
        {L"fast", std::nullopt},
        {L"٣٠٠٠", std::nullopt},  // digits of another script
        {L"9223372036854775807", 9223372036854775807},
        {L"9223372036854775808", std::nullopt},
        {L"9007199254740992K", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(NorvSpeedLimits::ParseRate(c.text), c.rate);
    }
}

// Four running ranges under a 2 MiB whole get 524288 each, below the engine cap; under 100 MiB
// each share exceeds 1048576, so the engine cap wins. The expected buffers fit a thousandth of the
// cap, floored at 1024: 1048576 gives 1048, and 524288 gives 524, raised to 1024.
TEST(SpeedLimits, EachRangeGetsItsCapWithinAnEqualShareOfTheWhole) {
    constexpr int64_t kEngineCap = 1048576;
    const struct {
        const char* name;
        NorvSpeedLimits limits;
        int32_t running;
        int64_t cap;
        // Bursts of a hundred reads stay within a tenth of a second of a
        // share of the whole download's limit.
        int64_t readBuffer;
    } cases[] = {
        {"the engine's cap by default", {}, 10, kEngineCap, 0},
        {"the publisher's cap", {4096, 0}, 10, 4096, 0},
        {"no cap at all reads in large blocks", {0, 0}, 10, 0, 262144},
        {"the whole shared below the range cap", {-1, 2 * 1048576}, 4, 524288, 1024},
        {"a share above the range cap leaves it", {-1, 100 * 1048576}, 4, kEngineCap, 1048},
        {"the whole alone when ranges have none", {0, 3000}, 3, 1000, 1024},
        {"no range running takes the whole", {0, 3000}, 0, 3000, 1024},
        {"a fast whole keeps libcurl's buffer", {0, 20 * 1048576}, 1, 20 * 1048576, 0},
        {"never below one byte per second", {0, 1024}, 2000, 1, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows with a default or -1 range limit never expect more than kEngineCap, the third
        // argument.
        const RangeSpeed speed = rangeSpeedShare(c.limits, c.running, kEngineCap);
        EXPECT_EQ(speed.cap, c.cap);
        EXPECT_EQ(speed.readBuffer, c.readBuffer);
    }
}

}  // namespace
}  // namespace norv::transfer
