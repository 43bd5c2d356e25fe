// Limits of a form post to the server (NorvAPI::POST).
#pragma once

#include <cstddef>

namespace norv::http {

// A reply longer than this is no answer of our server; the post then fails
// rather than fill memory with it.
inline constexpr size_t kReplyLimitBytes = 16 * 1024 * 1024;
inline constexpr long kConnectTimeoutSeconds = 30;
// For the whole exchange, the upload of a file included.
inline constexpr long kTimeoutSeconds = 30;

}  // namespace norv::http
