// The one place that owns libcurl's global state and handle lifetimes, and the
// request options every engine request shares.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace norv::transfer {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// curl_global_init(CURL_GLOBAL_ALL), once per process; thread-safe.
void ensureCurlGlobal();

// A fresh easy handle (null when libcurl cannot make one).
EasyHandle newEasy();

// Options every request shares: redirects (at most 5) limited to http and
// https, and the peer's certificate and host name verified against the
// system's CA store. A launcher that runs what it downloads trusts no server
// blindly, and a redirect must not reach a local file.
void applyRequestDefaults(CURL* easy);

}  // namespace norv::transfer
