/*
 * Sets libcurl up once per process before any handle is made, and gives each easy handle the
 * protocol, redirect and certificate options that every engine request shares.
 */
#include "transfer/curl_session.h"

#include <mutex>

namespace norv::transfer {

void ensureCurlGlobal() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the single init has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

EasyHandle newEasy() {
    ensureCurlGlobal();
    return EasyHandle(curl_easy_init());
}

void applyRequestDefaults(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

}  // namespace norv::transfer
