/*
 * Decodes query and url-encoded body text into a name-ordered map of fields, where the first
 * occurrence of a name wins.
 */
#include "serve/form_fields.h"

namespace kestrow::server {

namespace {

// Gives the value of one hex digit, or -1, so that the caller can test both digits before
// decoding.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text; a trailing "%4" or a "%zz" is copied as it is.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return decoded;
}

void FormFields::add(std::string name, std::string value) {
    // try_emplace leaves an existing entry untouched, so "a=1&a=2" keeps 1.
    fields.try_emplace(std::move(name), std::move(value));
}

void FormFields::addEncoded(std::string_view text) {
    while (!text.empty()) {
        // npos becomes the text's end, so the last pair is taken even without a trailing '&'.
        const size_t end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Empty pairs from "a=1&&b=2", or from a trailing '&', are skipped.
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        // A bare name such as "flag" gets an empty value.
        if (equals == std::string_view::npos)
            add(percentDecoded(pair, true), "");
        else
            add(percentDecoded(pair.substr(0, equals), true),
                percentDecoded(pair.substr(equals + 1), true));
    }
}

std::optional<std::string> FormFields::get(const std::string& name) const {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

}  // namespace kestrow::server
