/*
 * Builds HEAD requests for a file's length and runs several at once on one libcurl multi handle.
 * The handle is either new or taken from a connection pool, and in the pool case it is given back
 * afterwards. newSizeRequest sets up each request, remoteSizes drives them until all finish or the
 * stop answers true, and answeredSize turns each finished one into a size.
 */
#include "transfer/size_requests.h"

#include <map>

#include "core/engine_timing.h"
#include "transfer/connection_pool.h"

namespace norv::transfer {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// How often the requests look at their stop.
constexpr int kStopLookMs = 20;

}  // namespace

EasyHandle newSizeRequest(const std::string& url) {
    EasyHandle easy = newEasy();
    if (!easy) return easy;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    applyRequestDefaults(easy.get());
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // A server that accepts the connection and then never answers must not
    // hold the request forever.
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(engineTiming().sizeAnswerMs.load()));
    // CURLOPT_NOBODY makes this a HEAD request, so only the headers come back.
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    return easy;
}

double answeredSize(CURL* request) {
    long status = 0;
    curl_easy_getinfo(request, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return 0;
    curl_off_t length = -1;
    curl_easy_getinfo(request, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return static_cast<double>(length);
}

std::vector<double> remoteSizes(const std::vector<std::string>& urls,
                                const std::function<bool()>& stopped, ConnectionPool* connections) {
    // Slots start at 0, so a URL whose request could not be made or added, or that had not
    // finished when the loop ended, reports 0.
    std::vector<double> sizes(urls.size(), 0);
    ensureCurlGlobal();
    MultiHandle multi = connections ? connections->take() : MultiHandle(curl_multi_init());
    if (!multi) return sizes;
    // Every request starts now, so each one's answer limit is one deadline
    // for all of them.
    std::vector<EasyHandle> requests;
    std::map<CURL*, size_t> slotOf;
    for (size_t i = 0; i < urls.size(); ++i) {
        EasyHandle request = newSizeRequest(urls[i]);
        if (!request || curl_multi_add_handle(multi.get(), request.get()) != CURLM_OK) continue;
        // A skipped URL leaves its index without a request, so finished handles are matched back
        // to their URL's index through this map rather than by position.
        slotOf[request.get()] = i;
        requests.push_back(std::move(request));
    }
    // Starting at 1 makes the loop call curl_multi_perform at least once; with no request added,
    // the loop is skipped.
    int running = requests.empty() ? 0 : 1;
    while (running > 0 && !(stopped && stopped())) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            // A transfer that ended with a curl error keeps its 0.
            if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OK)
                sizes[slotOf[message->easy_handle]] = answeredSize(message->easy_handle);
        }
        if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, kStopLookMs, nullptr);
    }
    // Every request is detached before the multi handle goes back to the pool, so the pooled
    // handle holds no request that is about to be freed.
    for (const EasyHandle& request : requests) curl_multi_remove_handle(multi.get(), request.get());
    if (connections) connections->give(std::move(multi));
    return sizes;
}

}  // namespace norv::transfer
