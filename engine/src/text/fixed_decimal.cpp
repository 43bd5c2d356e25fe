#include "text/fixed_decimal.h"

#include <charconv>

namespace norv::text {

std::wstring fixedDecimal(double value, int decimals, int width) {
    // Wide enough for the largest double written out in full.
    char digits[512];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return {};
    std::wstring text(digits, result.ptr);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), L' ');
    return text;
}

}  // namespace norv::text
