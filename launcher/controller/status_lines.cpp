/*
 * Builds status texts by joining catalogue texts and numbers; OneDecimal formats each fractional
 * number with std::to_chars, which ignores the locale.
 */
#include "controller/status_lines.h"

#include <algorithm>
#include <charconv>

std::wstring OneDecimal(double value) {
    // Room for any double in fixed notation (up to 309 integer digits plus sign, point and one
    // decimal); on error the text falls back to 0.0.
    char digits[400];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return L"0.0";
    return std::wstring(digits, end);
}

std::wstring CountedStatus(const std::wstring& text, int64_t number, int64_t total) {
    return text + L"(" + std::to_wstring(number) + L"/" + std::to_wstring(total) + L")";
}

double OverallPercent(int index, int count, double percent) {
    if (count <= 0) return 0;
    // For example, part index 2 of 4 at 50% gives 2/4*100 + 50/4 = 62.5.
    const double overall =
        static_cast<double>(index) / count * 100 + percent * (1.0 / static_cast<double>(count));
    // NaN fails this comparison, so it yields 0, as a negative result does.
    if (!(overall >= 0)) return 0;
    return std::min(overall, 100.0);
}

std::wstring ProgressLine(const std::wstring& progressLabel, double overall,
                          const std::wstring& speedLabel, const std::wstring& speed) {
    return progressLabel + L": " + OneDecimal(overall) + L"%     " + speedLabel + L": " + speed;
}

std::wstring DebugProgressLine(int id, int count, const std::wstring& statusText, double percent,
                               bool downloading, const std::wstring& speed) {
    std::wstring line = L"正在进行第" + std::to_wstring(id) + L"/" + std::to_wstring(count) +
                        L"个任务：" + statusText + L"(" + OneDecimal(percent) + L"%)";
    if (downloading) line += L"  下载速度：" + speed;
    return line;
}

std::wstring UnzipStatus(const std::wstring& text, const std::wstring& entry, double percent) {
    return text + L" " + entry + L" (" + OneDecimal(percent) + L"%)";
}

std::wstring FailureStatus(const std::wstring& failed, const std::wstring& reason) {
    return failed + L": " + reason;
}
