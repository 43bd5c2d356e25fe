// The percent-encoding of names and values in a url-encoded form body.
#pragma once

#include <string>
#include <string_view>

namespace norv::http {

// Every byte other than ASCII letters, digits and "-._~" becomes "%XX";
// empty only for an empty input (or when memory runs out).
std::string percentEncode(std::string_view bytes);

}  // namespace norv::http
