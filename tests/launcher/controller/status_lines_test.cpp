/*
 * Tests the formatting behind the status lines. OneDecimal is checked under a decimal-comma
 * locale, OverallPercent's clamping to the bar's range is checked, and the builders that join
 * labels, numbers and speeds into lines are checked. CommaLocale builds de_DE.UTF-8 with localedef
 * into a sandbox folder, points LOCPATH at it and switches LC_NUMERIC. Its destructor puts back
 * "C".
 */
#include "controller/status_lines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/sandbox.h"

namespace {

// A locale with a decimal comma, built for the test (few machines have one
// installed) from the system's locale sources; the process uses it until the
// object goes.
class CommaLocale {
  public:
    CommaLocale() {
        const std::string build =
            "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
        // If the build fails, active stays false and the test stops at its ASSERT instead of
        // running under the wrong locale.
        if (std::system(build.c_str()) > 1) return;  // 1: built, with warnings
        ::setenv("LOCPATH", folder.c_str(), 1);
        active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
    testsupport::Sandbox sandbox;
    std::filesystem::path folder = sandbox.path();
    bool active = false;
};

TEST(StatusLines, OneDecimalRoundsAsPrintfAndAlwaysUsesADot) {
    // A locale with a decimal comma must not change the lines.
    CommaLocale comma;
    // The second ASSERT proves the locale really puts a comma into C number formatting before
    // OneDecimal is checked against it.
    ASSERT_TRUE(comma.active) << "localedef could not build de_DE.UTF-8 (package locales)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {{62.5, L"62.5"}, {0, L"0.0"},   {99.96, L"100.0"}, {0.04, L"0.0"},
                 {150, L"150.0"}, {-1, L"-1.0"}, {33.35, L"33.4"}};
    for (const auto& c : cases) EXPECT_EQ(OneDecimal(c.value), c.text) << c.value;
}

TEST(StatusLines, OverallPercentStaysWithinTheBar) {
    // Done parts plus the current part's fraction, over the total: (2 + 0.5) / 4 * 100 = 62.5. In
    // the same way (3 + 1.5) / 4 gives 112.5, which is clamped to 100. A negative result, a zero
    // total or NaN give 0.
    EXPECT_DOUBLE_EQ(OverallPercent(2, 4, 50), 62.5);
    EXPECT_DOUBLE_EQ(OverallPercent(0, 1, 100), 100);
    EXPECT_DOUBLE_EQ(OverallPercent(3, 4, 150), 100);
    EXPECT_DOUBLE_EQ(OverallPercent(0, 4, -20), 0);
    EXPECT_DOUBLE_EQ(OverallPercent(0, 0, 50), 0);
    EXPECT_DOUBLE_EQ(OverallPercent(1, 2, std::nan("")), 0);
}

TEST(StatusLines, LinesOfTheirParts) {
    EXPECT_EQ(ProgressLine(L"Progress", 62.5, L"Speed", L"1.5 MB/s"),
              L"Progress: 62.5%     Speed: 1.5 MB/s");
    // The bool decides whether the speed suffix is added; with false the line ends after the
    // percent.
    EXPECT_EQ(DebugProgressLine(3, 4, L"下载中", 50, true, L"1.5 MB/s"),
              L"正在进行第3/4个任务：下载中(50.0%)  下载速度：1.5 MB/s");
    EXPECT_EQ(DebugProgressLine(3, 4, L"校验中", 100, false, L"1.5 MB/s"),
              L"正在进行第3/4个任务：校验中(100.0%)");
    EXPECT_EQ(CountedStatus(L"Joining", 2, 3), L"Joining(2/3)");
    EXPECT_EQ(UnzipStatus(L"Extracting", L"data/a.txt", 12.25), L"Extracting data/a.txt (12.2%)");
    EXPECT_EQ(FailureStatus(L"Failed", L""), L"Failed: ");
}

}  // namespace
