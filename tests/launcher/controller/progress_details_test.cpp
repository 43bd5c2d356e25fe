// The stage in words and the time left: the part statuses they stand for, the
// catalogue patterns filled in, the rounding of the time, and the moving
// average that the time left comes from.
#include "controller/progress_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/time_left_estimate.h"

namespace {

TEST(ProgressDetails, EachPartStatusStandsForTheStageTheUserSees) {
    const std::vector<std::pair<NorvMissionStatus, DownloadStage>> cases = {
        {NONE, DownloadStage::Checking},           {ACCESSSING, DownloadStage::Checking},
        {TESTING, DownloadStage::Checking},        {TESTED, DownloadStage::Downloading},
        {DOWNLOADING, DownloadStage::Downloading}, {DOWNLOADED, DownloadStage::Downloading},
        {COMBINING, DownloadStage::Verifying},     {CHECKING, DownloadStage::Verifying},
        {FINISHED, DownloadStage::Verifying},      {CANCELED, DownloadStage::Checking},
    };
    for (const auto& [status, stage] : cases) EXPECT_EQ(StageOfPart(status), stage) << status;
    EXPECT_EQ(StageKey(DownloadStage::None), nullptr);
    EXPECT_EQ(std::wstring(StageKey(DownloadStage::Verifying)), L"STAGE_VERIFYING");
}

TEST(ProgressDetails, PatternsGetTheirNumbersWhereverTheLanguagePutsThem) {
    EXPECT_EQ(FillIn(L"Downloading part %1 of %2", L"2", L"4"), L"Downloading part 2 of 4");
    EXPECT_EQ(FillIn(L"正在下载第 %1 部分，共 %2 部分", L"2", L"4"),
              L"正在下载第 2 部分，共 4 部分");
    EXPECT_EQ(FillIn(L"%2 then %1 and %1", L"a", L"b"), L"b then a and a");
    // A percent sign that marks nothing stays, also at the end.
    EXPECT_EQ(FillIn(L"%1% - %2", L"20", L"Kestrow"), L"20% - Kestrow");
    EXPECT_EQ(FillIn(L"100%", L"x"), L"100%");
    EXPECT_EQ(FillIn(L"%3 %%1", L"x"), L"%3 %x");
}

TEST(ProgressDetails, TheTimeLeftIsRoundedUpToWhatIsWorthSaying) {
    struct Case {
        double seconds;
        const wchar_t* key;
        int64_t first;
        int64_t second;
    };
    const std::vector<Case> cases = {
        {0, L"TIME_LEFT_SECONDS", 5, 0},
        {0.2, L"TIME_LEFT_SECONDS", 5, 0},
        {5, L"TIME_LEFT_SECONDS", 5, 0},
        {5.1, L"TIME_LEFT_SECONDS", 10, 0},
        {55, L"TIME_LEFT_SECONDS", 55, 0},
        {55.5, L"TIME_LEFT_MINUTES", 1, 0},
        {59.5, L"TIME_LEFT_MINUTES", 1, 0},
        {61, L"TIME_LEFT_MINUTES", 2, 0},
        {3540, L"TIME_LEFT_MINUTES", 59, 0},
        {3541, L"TIME_LEFT_HOURS", 1, 0},
        {3600, L"TIME_LEFT_HOURS", 1, 0},
        {3601, L"TIME_LEFT_HOURS", 1, 1},
        {2 * 3600 + 30 * 60, L"TIME_LEFT_HOURS", 2, 30},
    };
    for (const Case& c : cases) {
        const TimeLeftWords words = TimeLeftInWords(c.seconds);
        EXPECT_EQ(std::wstring(words.key), c.key) << c.seconds;
        EXPECT_EQ(words.first, c.first) << c.seconds;
        EXPECT_EQ(words.second, c.second) << c.seconds;
    }
}

using Clock = TimeLeftEstimate::Clock;

// Percent at each second from the start.
std::optional<double> estimateAfter(const std::vector<double>& percents) {
    TimeLeftEstimate estimate;
    const Clock::time_point start{};
    for (size_t second = 0; second < percents.size(); ++second)
        estimate.sample(start + std::chrono::seconds(second), percents[second]);
    return estimate.secondsLeft();
}

TEST(TimeLeftEstimate, SaysNothingUntilTheSpeedHasSettled) {
    EXPECT_EQ(estimateAfter({}), std::nullopt);
    EXPECT_EQ(estimateAfter({10}), std::nullopt);
    // Four seconds of samples: not yet.
    EXPECT_EQ(estimateAfter({0, 1, 2, 3, 4}), std::nullopt);
    // Five: 1 % a second, 95 % to go.
    EXPECT_EQ(estimateAfter({0, 1, 2, 3, 4, 5}), 95.0);
    // No progress at all: no estimate rather than an endless one.
    EXPECT_EQ(estimateAfter({7, 7, 7, 7, 7, 7, 7}), std::nullopt);
}

TEST(TimeLeftEstimate, OneFastSecondMovesTheAverageNotTheWholeEstimate) {
    // Nineteen seconds at 1 % a second, then one second of 20 %: the last
    // second's rate alone would say 2 s; the twenty-second average says 20 s.
    std::vector<double> percents;
    for (int second = 0; second < 20; ++second) percents.push_back(second);
    percents.push_back(39);
    const std::optional<double> left = estimateAfter(percents);
    ASSERT_TRUE(left);
    EXPECT_NEAR(*left, 61 / (39.0 / 20), 1e-9);
}

TEST(TimeLeftEstimate, TheAverageForgetsWhatIsOlderThanItsWindow) {
    // Forty seconds at 0.5 % a second, then twenty at 2 %: only the last
    // twenty count.
    std::vector<double> percents;
    for (int second = 0; second <= 40; ++second) percents.push_back(second * 0.5);
    for (int second = 1; second <= 20; ++second) percents.push_back(20 + second * 2.0);
    const std::optional<double> left = estimateAfter(percents);
    ASSERT_TRUE(left);
    EXPECT_NEAR(*left, 40 / 2.0, 1e-9);
}

TEST(TimeLeftEstimate, ProgressThatGoesBackOrAResetStartsAfresh) {
    TimeLeftEstimate estimate;
    const Clock::time_point start{};
    for (int second = 0; second <= 10; ++second)
        estimate.sample(start + std::chrono::seconds(second), second);
    ASSERT_TRUE(estimate.secondsLeft());
    // A part downloaded again: 10 % back.
    estimate.sample(start + std::chrono::seconds(11), 0);
    EXPECT_EQ(estimate.secondsLeft(), std::nullopt);
    for (int second = 12; second <= 20; ++second)
        estimate.sample(start + std::chrono::seconds(second), second - 11);
    EXPECT_TRUE(estimate.secondsLeft());
    estimate.reset();
    EXPECT_EQ(estimate.secondsLeft(), std::nullopt);
}

}  // namespace
