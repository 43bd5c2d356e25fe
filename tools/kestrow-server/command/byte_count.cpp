/*
 * Parses a byte count: a last K, M or G, in either case, picks a power-of-1024 unit and is cut
 * off; the rest must be all digits read by from_chars, above 0, and small enough that the product
 * fits 64 bits.
 */
#include "command/byte_count.h"

#include <charconv>
#include <limits>

namespace kestrow::server {

std::optional<uint64_t> parseByteCount(std::string_view text) {
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = uint64_t{1} << 10;
                break;
            case 'M':
            case 'm':
                unit = uint64_t{1} << 20;
                break;
            case 'G':
            case 'g':
                unit = uint64_t{1} << 30;
                break;
            default:
                break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // For "10M", 10 × 1048576 = 10485760; a lone "M" leaves no digits and is refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count == 0 ||
        count > std::numeric_limits<uint64_t>::max() / unit)
        return std::nullopt;
    return count * unit;
}

}  // namespace kestrow::server
