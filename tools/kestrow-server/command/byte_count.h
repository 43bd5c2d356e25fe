// Byte counts on the command line: "--part-size 10M", "--throttle 64K".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrow::server {

// A count of bytes above 0: digits, with an optional K, M or G (powers of
// 1024). None for anything else, 0, or a count that does not fit 64 bits.
std::optional<uint64_t> parseByteCount(std::string_view text);

}  // namespace kestrow::server
