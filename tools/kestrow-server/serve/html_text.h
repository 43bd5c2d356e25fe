// Text placed into the server's HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace kestrow::server {

// The text with & < > " ' as character references: safe in element content
// and in quoted attribute values.
std::string htmlEscaped(std::string_view text);

}  // namespace kestrow::server
