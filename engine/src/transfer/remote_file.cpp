#include "transfer/remote_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_timing.h"
#include "transfer/connection_pool.h"
#include "transfer/curl_session.h"
#include "transfer/multi_transfer.h"
#include "transfer/size_requests.h"

namespace norv::transfer {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
const std::string kProbeRange = "0-" + std::to_string(kRangeProbeBytes - 1);

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// How often a request that may be stopped looks at its stop.
constexpr int kStopLookMs = 20;

// Runs one request to its end, or until `stopped`: on a multi handle, so that
// a stop does not wait for the answer's time limit.
CURLcode performUnlessStopped(CURL* easy, const std::function<bool()>& stopped,
                              ConnectionPool* connections) {
    if (!stopped) return curl_easy_perform(easy);
    ensureCurlGlobal();
    MultiHandle multi = connections ? connections->take() : MultiHandle(curl_multi_init());
    const auto giveBack = [&] {
        if (connections) connections->give(std::move(multi));
    };
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        giveBack();
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (running > 0 && !stopped()) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, kStopLookMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    giveBack();
    return running > 0 ? CURLE_ABORTED_BY_CALLBACK : result;
}

struct Collected {
    std::string bytes;
    int64_t maxBytes = 0;
};

size_t collectBody(char* data, size_t size, size_t count, void* target) {
    auto* collected = static_cast<Collected*>(target);
    const size_t length = size * count;
    // Fewer bytes taken than given end the transfer with a write error.
    if (static_cast<int64_t>(collected->bytes.size() + length) > collected->maxBytes) return 0;
    collected->bytes.append(data, length);
    return length;
}

}  // namespace

std::optional<std::string> fetchBytes(const std::string& url, int64_t maxBytes,
                                      const std::function<bool()>& stopped, int64_t first,
                                      int64_t length) {
    EasyHandle easy = newEasy();
    if (!easy) return std::nullopt;
    Collected collected{{}, length > 0 ? std::min(length, maxBytes) : maxBytes};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    applyRequestDefaults(easy.get());
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    // A server that stops sending is left after the stall time, as a range is.
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(engineTiming().stallMs.load() / 1000)));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &collected);
    const std::string range = std::to_string(first) + "-" + std::to_string(first + length - 1);
    if (length > 0) curl_easy_setopt(easy.get(), CURLOPT_RANGE, range.c_str());
    if (performUnlessStopped(
            easy.get(), stopped ? stopped : [] { return false; }, nullptr) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A range must come as one (206); the whole file only when it was asked for.
    if (length > 0 ? status != 206 || static_cast<int64_t>(collected.bytes.size()) != length
                   : status < 200 || status >= 300)
        return std::nullopt;
    return std::move(collected.bytes);
}

double remoteSize(const std::string& url, const std::function<bool()>& stopped,
                  ConnectionPool* connections) {
    EasyHandle easy = newSizeRequest(url);
    if (!easy) return 0;
    if (performUnlessStopped(easy.get(), stopped, connections) != CURLE_OK) return 0;
    return answeredSize(easy.get());
}

int32_t countRanges(const std::string& url, int32_t maxConnections, MultiTransfer* connections,
                    const std::function<bool()>& stopped) {
    ensureCurlGlobal();
    MultiHandle own;
    if (!connections || !connections->valid()) own.reset(curl_multi_init());
    CURLM* multi = own ? own.get() : connections ? connections->native() : nullptr;
    if (!multi) return 1;

    std::vector<EasyHandle> probes;
    std::vector<char> errorTexts(static_cast<size_t>(std::max(maxConnections, 0)) *
                                 CURL_ERROR_SIZE);
    for (int32_t i = 0; i < maxConnections; ++i) {
        EasyHandle easy = newEasy();
        if (!easy) break;
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        applyRequestDefaults(easy.get());
        curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, &errorTexts[i * CURL_ERROR_SIZE]);
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS,
                         static_cast<long>(engineTiming().probeTimeoutMs.load()));
        curl_easy_setopt(easy.get(), CURLOPT_RANGE, kProbeRange.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discardBody);
        curl_multi_add_handle(multi, easy.get());
        probes.push_back(std::move(easy));
    }

    // A server slow to answer the probes must not hold a stop for their
    // time limit: the stop is looked at as often as a transfer's.
    int running = 0;
    do {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running > 0) curl_multi_poll(multi, nullptr, 0, kStopLookMs, nullptr);
    } while (running > 0 && !(stopped && stopped()));

    int32_t count = 0;
    for (auto& easy : probes) {
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // A twelve-byte file sent whole (200) is not a range answer.
        if (status == 206 && length == kRangeProbeBytes) ++count;
        // The probe's connection stays in the multi handle's cache.
        curl_multi_remove_handle(multi, easy.get());
    }
    // Messages of the probes' ends must not be taken for ends of ranges.
    int queued = 0;
    while (curl_multi_info_read(multi, &queued)) {
    }
    return count < 2 ? 1 : count;
}

}  // namespace norv::transfer
