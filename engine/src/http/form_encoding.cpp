/*
 * Percent-encodes bytes with libcurl's escape function after making sure libcurl's global setup
 * has run.
 */
#include "http/form_encoding.h"

#include <climits>

#include "transfer/curl_session.h"

namespace norv::http {

std::string percentEncode(std::string_view bytes) {
    // curl_easy_escape takes an int length, hence the INT_MAX bound.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return {};
    transfer::ensureCurlGlobal();
    char* encoded = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    if (!encoded) return {};
    std::string text(encoded);
    curl_free(encoded);
    return text;
}

}  // namespace norv::http
