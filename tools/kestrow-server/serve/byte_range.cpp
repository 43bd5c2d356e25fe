/*
 * Picks the single byte range to serve for a Range header and a file size, and falls back to the
 * whole file for anything it does not parse.
 */
#include "serve/byte_range.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kestrow::server {

namespace {

std::optional<uint64_t> parseOffset(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, overflow and trailing characters all give none, so "12x" is no offset.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

RangeChoice chooseRange(std::string_view header, uint64_t size) {
    using Answer = RangeChoice::Answer;
    const RangeChoice whole{Answer::Whole, 0, size};
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit)) return whole;
    const std::string_view spec = header.substr(kUnit.size());
    const size_t dash = spec.find('-');
    // A missing dash, or any comma (several ranges), serves the whole file.
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return whole;
    const std::optional<uint64_t> start = parseOffset(spec.substr(0, dash));
    const std::string_view endText = spec.substr(dash + 1);

    if (!start) {
        // "-N": the last N bytes.
        const std::optional<uint64_t> count = parseOffset(endText);
        if (dash != 0 || !count) return whole;
        // Suffix example: with size 1000, "bytes=-200" gives first 800 and length 200; a count
        // above the size takes the whole file as a partial answer.
        if (*count == 0 || size == 0) return {Answer::Unsatisfiable, 0, 0};
        const uint64_t length = std::min(*count, size);
        return {Answer::Partial, size - length, length};
    }
    // Example: with size 1000, "bytes=900-5000" cuts the end to 999, which gives first 900 and
    // length 100; a reversed "bytes=9-3" gets the whole file.
    uint64_t last = size == 0 ? 0 : size - 1;
    if (!endText.empty()) {
        const std::optional<uint64_t> end = parseOffset(endText);
        if (!end || *end < *start) return whole;
        last = std::min(last, *end);
    }
    if (*start >= size) return {Answer::Unsatisfiable, 0, 0};
    return {Answer::Partial, *start, last - *start + 1};
}

}  // namespace kestrow::server
