// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) through
// OpenSSL, for public keys and signatures written as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norv::signing {

std::string base64Encode(std::string_view bytes);

// The bytes of the text; none when it is not base64 as base64Encode writes
// it (a length that is no multiple of 4, a character outside the alphabet,
// white space, padding anywhere but at the end).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace norv::signing
