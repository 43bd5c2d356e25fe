/*
 * Tests NorvLog, a process-wide buffer of entries that Output sends through the debug output as a
 * block framed by separator lines. Add appends text or a number with an optional line feed, and
 * AddTime appends a "Time:" entry. Start drops earlier entries and adds its own separator. A
 * DebugOutputCapture records each piece written, and the tests compare the pieces one by one.
 */
#include "norvcore/norv_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/debug_output_capture.h"

namespace {

// Output writes this piece before and after the buffered entries.
const std::wstring kSeparator = std::wstring(44, L'=') + L"\n";
using Pieces = std::vector<std::wstring>;

// The buffer is process-wide: every test starts it empty.
class NorvLogTest : public ::testing::Test {
  protected:
    NorvLogTest() { NorvLog::Output(); }

    testsupport::DebugOutputCapture capture;
};

// Seconds between the local time the text names and now; huge when the text
// is not "Time: YYYY-MM-DD hh:mm:ss".
double secondsFromNow(const std::wstring& text) {
    std::tm local{};
    std::wistringstream stream(text);
    stream >> std::get_time(&local, L"Time: %Y-%m-%d %H:%M:%S");
    // "Time: " plus "YYYY-MM-DD hh:mm:ss" is 6 + 19 = 25 characters, so any extra character or
    // failed parse returns 1e9 and fails the caller's check.
    if (text.size() != 25 || stream.fail() || stream.peek() != WEOF) return 1e9;
    // A value of -1 lets mktime work out daylight saving itself, so summer time does not shift the
    // result by an hour.
    local.tm_isdst = -1;
    return std::difftime(std::time(nullptr), std::mktime(&local));
}

TEST_F(NorvLogTest, WritesTheBlockInOnePieceAnEntry) {
    // The capture already holds the separators of the fixture's Output.
    capture.clear();
    NorvLog::Start();
    NorvLog::AddTime(true);
    NorvLog::Add(L"speed", false);
    NorvLog::Add(1.5, true);
    NorvLog::Output();

    const Pieces pieces = capture.pieces();
    // There are eight pieces: Output's separator, Start's separator, the time, its line feed,
    // "speed", " 1.50", a line feed and the closing separator.
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(pieces[0], kSeparator);
    EXPECT_EQ(pieces[1], kSeparator);  // the one Start added
    const double offset = secondsFromNow(pieces[2]);
    EXPECT_TRUE(offset >= 0 && offset < 5)
        << "time text " << pieces[2].size() << " chars, " << offset << " s from now";
    EXPECT_EQ(Pieces(pieces.begin() + 3, pieces.end()),
              (Pieces{L"\n", L"speed", L" 1.50", L"\n", kSeparator}));

    capture.clear();
    // The previous Output emptied the buffer, so only the two framing separators come out.
    NorvLog::Output();
    EXPECT_EQ(capture.pieces(), (Pieces{kSeparator, kSeparator}));
}

TEST_F(NorvLogTest, StartDropsWhatCameBeforeButOutputNeedsNoStart) {
    capture.clear();
    NorvLog::Add(L"dropped", true);
    NorvLog::Start();
    NorvLog::Add(L"kept", false);
    NorvLog::Output();
    // These entries go into a new block with no Start before them.
    NorvLog::Add(7, true);
    NorvLog::Add(nullptr, false);
    NorvLog::Output();
    EXPECT_EQ(capture.pieces(), (Pieces{kSeparator, kSeparator, L"kept", kSeparator,  //
                                        kSeparator, L"7", L"\n", L"", kSeparator}));
}

TEST_F(NorvLogTest, NumbersKeepTheirFormat) {
    capture.clear();
    NorvLog::Add(3.14159, false);
    NorvLog::Add(-3.14159, false);
    NorvLog::Add(1234.5, false);
    NorvLog::Add(-7, false);
    NorvLog::Add(-9000000000L, false);
    NorvLog::Output();
    // Doubles get two decimals in a field at least five wide, so 3.14159 gains a leading space
    // while -3.14 and 1234.50 fill it. Integers, long ones included, print plainly.
    EXPECT_EQ(capture.pieces(), (Pieces{kSeparator, L" 3.14", L"-3.14", L"1234.50", L"-7",
                                        L"-9000000000", kSeparator}));
}

TEST_F(NorvLogTest, EntriesOfOneCallStayTogetherAcrossThreads) {
    capture.clear();
    constexpr int kThreads = 4;
    constexpr int kAdds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kAdds; ++i) {
                NorvLog::Add(t, true);
                // Output runs every 50 adds while other threads still add.
                if (i % 50 == 0) NorvLog::Output();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    NorvLog::Output();

    int numbers = 0;
    const Pieces pieces = capture.pieces();
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Separators and line feeds are skipped, so each piece that is left is a number.
        if (pieces[i] == kSeparator || pieces[i] == L"\n") continue;
        ++numbers;
        ASSERT_LT(i + 1, pieces.size());
        // The line feed of one Add call must directly follow its number, even with other threads
        // adding and printing.
        EXPECT_EQ(pieces[i + 1], L"\n") << "entry " << i << " lost its line feed";
    }
    // The total must be 4 threads times 300 adds, which is 1200 numbers.
    EXPECT_EQ(numbers, kThreads * kAdds);
}

}  // namespace
