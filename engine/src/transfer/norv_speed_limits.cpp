/*
 * Parses a speed limit typed as a whole number of bytes, optionally followed by K, M or G in
 * either case (binary multiples), with whitespace allowed around it.
 */
#include "norvcore/norv_speed_limits.h"

#include <cwctype>
#include <limits>

namespace {

std::wstring trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

int64_t unitOf(wchar_t suffix) {
    switch (std::towupper(static_cast<wint_t>(suffix))) {
        case L'K':
            return int64_t{1} << 10;
        case L'M':
            return int64_t{1} << 20;
        case L'G':
            return int64_t{1} << 30;
        default:
            return 0;
    }
}

}  // namespace

std::optional<int64_t> NorvSpeedLimits::ParseRate(const std::wstring& text) {
    std::wstring digits = trimmed(text);
    int64_t unit = 1;
    // A trailing non-digit is taken as the unit; any other letter gives unit 0, and the text is
    // refused.
    if (!digits.empty() && !std::iswdigit(static_cast<wint_t>(digits.back()))) {
        unit = unitOf(digits.back());
        digits.pop_back();
    }
    if (unit == 0 || digits.empty()) return std::nullopt;
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9') return std::nullopt;
        const int digit = c - L'0';
        // Overflow is checked before each digit and again before the unit multiply: "8G" gives 8 ×
        // 2^30 = 8589934592.
        if (value > (kMost - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value > kMost / unit) return std::nullopt;
    value *= unit;
    // Zero passes as it is; any other value must reach kMinimumRate.
    if (value != 0 && value < kMinimumRate) return std::nullopt;
    return value;
}
